#pragma once
// A stand-in for the maker's web service on loopback, over StubServer: the feedback endpoint, the
// feedback configuration, the bank manifest and archive downloads, each with a programmable answer
// (status, body, delays), and the log of every request received.
//
//   vz::test::MakerService maker;                       // token "abcdefghijkl012345678901"
//   maker.feedback_status(500);                         // POST .../feedback answers 500
//   maker.config(StubReply::json(200, R"({"enabled":false})"));
//   maker.publish_archive("bank.zip", bytes);           // served at maker.archive_url("bank.zip")
//   maker.manifest_for("bank.zip", bytes, 7);           // manifest naming it, with its digest
//   auto posts = maker.requests_to("feedback");
// Paths outside "/<token>/vizaravu/..." and "/archives/..." answer 404.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/stub_http.hpp"

namespace vz::test {

class MakerService {
 public:
  static constexpr const char* kToken = "abcdefghijkl012345678901";
  static constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

  MakerService();

  std::string base_url() const { return server_.url(); }
  std::string archive_url(const std::string& name) const { return server_.url() + "/archives/" + name; }

  void feedback(StubReply r);
  void feedback_status(unsigned status) { feedback(StubReply::json(status, "{}")); }
  // A sequence of statuses, one per POST, the last one repeated.
  void feedback_statuses(std::vector<unsigned> statuses);
  void config(StubReply r);
  void manifest(StubReply r);
  void manifest_for(const std::string& archive_name, const std::string& bytes, unsigned revision);
  void publish_archive(const std::string& name, std::string bytes);
  void archive_reply(const std::string& name, StubReply r);  // any answer for that archive

  std::vector<StubRequest> requests() const { return server_.requests(); }
  // Requests whose path ends with "/vizaravu/<document>" (or "/archives/<document>").
  std::vector<StubRequest> requests_to(const std::string& document) const;

 private:
  StubReply answer(const StubRequest& r);
  mutable std::mutex mutex_;
  StubReply feedback_ = StubReply::json(200, "{}");
  std::vector<unsigned> statuses_;
  std::size_t posts_ = 0;
  StubReply config_ = StubReply::json(404, "{}");
  StubReply manifest_ = StubReply::json(404, "{}");
  std::map<std::string, StubReply> archives_;
  StubServer server_;
};

}  // namespace vz::test
