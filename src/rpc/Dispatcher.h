#pragma once
// What the wire hands a request to: the method table behind it is not the wire's business.
#include <string>

#include "base/Json.h"
#include "rpc/Params.h"

namespace mirvane {

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  // The result object of `method`, or a HelperError (methodNotFound for a name it does not serve).
  virtual Json dispatch(const std::string& method, const Params& params) = 0;
  // Whether a request without an "id" gets an answer. JSON-RPC calls such a request a
  // notification and answers none; the helper's own protocol answers it all the same.
  virtual bool answersNotifications() const { return true; }
};

}  // namespace mirvane
