// The one exported function: stores the resolver, reports the plugin version
// and registers everything the plugin offers.
#include "binding/host_routines.h"
#include "plugin/registration.h"

namespace {
constexpr int32_t pluginVersion = 6;
typedef void(ZOLT_CALL* RegisterPluginVersionRoutine)(int32_t version);
}  // namespace

extern "C" ZOLT_EXPORT void ZOLT_CALL ZOLTPluginMain(plugin::Resolver resolver) {
  plugin::resolverSlot = resolver;
  if (resolver == nullptr) return;
  // Asked for directly and never cached. A host without it still gets the
  // registrations: skipping the version call is safer than calling null.
  void* reportVersion = resolver("RegisterPluginVersion");
  if (reportVersion != nullptr)
    reinterpret_cast<RegisterPluginVersionRoutine>(reportVersion)(pluginVersion);
  plugin::registerWithHost();
}
