#include "tests/stubs/maker_service.hpp"

#include "tests/stubs/zip_writer.hpp"

namespace vz::test {

MakerService::MakerService() {
  server_.set_handler([this](const StubRequest& r) { return answer(r); });
}

void MakerService::feedback(StubReply r) {
  std::lock_guard lock(mutex_);
  feedback_ = std::move(r);
  statuses_.clear();
}
void MakerService::feedback_statuses(std::vector<unsigned> statuses) {
  std::lock_guard lock(mutex_);
  statuses_ = std::move(statuses);
  posts_ = 0;
}
void MakerService::config(StubReply r) {
  std::lock_guard lock(mutex_);
  config_ = std::move(r);
}
void MakerService::manifest(StubReply r) {
  std::lock_guard lock(mutex_);
  manifest_ = std::move(r);
}
void MakerService::manifest_for(const std::string& archive_name, const std::string& bytes, unsigned revision) {
  manifest(StubReply::json(200, "{\"revision\":" + std::to_string(revision) + ",\"archive_url\":\"" +
                                    archive_url(archive_name) + "\",\"archive_sha256\":\"" + sha256_hex(bytes) +
                                    "\",\"summary\":\"Edition " + std::to_string(revision) + "\"}"));
}
void MakerService::publish_archive(const std::string& name, std::string bytes) {
  archive_reply(name, StubReply::text(200, std::move(bytes), "application/zip"));
}
void MakerService::archive_reply(const std::string& name, StubReply r) {
  std::lock_guard lock(mutex_);
  archives_.insert_or_assign(name, std::move(r));
}

std::vector<StubRequest> MakerService::requests_to(const std::string& document) const {
  std::vector<StubRequest> out;
  for (auto& r : server_.requests()) {
    const std::string& t = r.target;
    if (t.ends_with("/vizaravu/" + document) || t == "/archives/" + document) out.push_back(r);
  }
  return out;
}

StubReply MakerService::answer(const StubRequest& r) {
  std::lock_guard lock(mutex_);
  const std::string prefix = std::string("/") + kToken + "/vizaravu/";
  if (r.target.starts_with("/archives/")) {
    auto it = archives_.find(r.target.substr(10));
    return it == archives_.end() ? StubReply::json(404, "{}") : it->second;
  }
  if (!r.target.starts_with(prefix)) return StubReply::json(404, "{}");
  std::string doc = r.target.substr(prefix.size());
  if (doc == "feedback" && r.method == "POST") {
    if (statuses_.empty()) return feedback_;
    unsigned s = statuses_[std::min(posts_, statuses_.size() - 1)];
    ++posts_;
    return StubReply::json(s, "{}");
  }
  if (doc == "feedback-config.json" && r.method == "GET") return config_;
  if (doc == "inputs-manifest.json" && r.method == "GET") return manifest_;
  return StubReply::json(404, "{}");
}

}  // namespace vz::test
