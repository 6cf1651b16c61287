// The front-end commands of the remote control, and the router methods of this layer.
#include "app/dispatch/registry.hpp"
#include "app/ws/router.hpp"
#include "app/ws/server.hpp"

void vz_register_ws(vz::dispatch::Registry& r) {
  using vz::dispatch::Args;
  using vz::ws::WsServerHandle;
  r.sync("ws_get_status", [](Args& a) { return vz::ws::to_json(vz::ws::ws_status(a.state<WsServerHandle>())); });
  r.sync("ws_get_token", [](Args& a) { return a.state<WsServerHandle>().token; });
  vz::ws::register_builtin_methods(vz::ws::router_methods());
}
