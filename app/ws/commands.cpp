// The page commands of the remote control: its status and its token.
#include "app/dispatch/registry.hpp"
#include "app/dispatch/operation.hpp"
#include "app/ws/server.hpp"

void vz_register_ws(vz::dispatch::Registry& r) {
  using vz::ws::WsServerHandle;
  using vz::dispatch::ChangesNothing;
  vz::dispatch::Operations ops(r);
  ops.add({"ws_get_status", ChangesNothing}, [](auto& p) { return vz::ws::to_json(vz::ws::ws_status(p.template state<WsServerHandle>())); });
  ops.add({"ws_get_token", ChangesNothing}, [](auto& p) { return p.template state<WsServerHandle>().token; });
}
