// The one runtime state of the process.
#include "host/runtime_state.h"

namespace pghost {

RuntimeState& runtimeState() {
  // Never destroyed: the plugin may call host routines from static destructors.
  static RuntimeState* state = new RuntimeState();
  return *state;
}

}  // namespace pghost
