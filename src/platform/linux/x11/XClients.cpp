#include "platform/linux/x11/XClients.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "platform/linux/x11/XcbSupport.h"

namespace mirvane::linux_backend {

std::set<pid_t> localClientPids(const std::string& display) {
  std::set<pid_t> pids;
  if (display.empty()) return pids;
  // A connection of its own: callers run before, and apart from, the helper's own connection.
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(xcb_connect(display.c_str(), nullptr),
                                                                    xcb_disconnect);
  if (xcb_connection_has_error(c.get())) return pids;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c.get(), &xcb_res_id);
  if (!ext || !ext->present) return pids;
  // No client named: every client's pid.
  xcb_res_client_id_spec_t all{0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  xcb_generic_error_t* error = nullptr;
  XcbPtr<xcb_res_query_client_ids_reply_t> reply(
      xcb_res_query_client_ids_reply(c.get(), xcb_res_query_client_ids(c.get(), 1, &all), &error));
  std::free(error);
  if (!reply) return pids;
  for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it))
    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4)
      pids.insert(static_cast<pid_t>(*xcb_res_client_id_value_value(it.data)));
  return pids;
}

}  // namespace mirvane::linux_backend
