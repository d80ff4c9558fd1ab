// The plugin's own registration records, the class callbacks and the
// registration sequence the entry point runs.
#pragma once
#include "binding/host_records.h"

namespace plugin {

// The plugin's static records.
extern ClassDefinition classDefinition;
extern PropertyDefinition portProperty;
extern MethodDefinition connectMethod;
extern MethodDefinition openDatabaseMethod;

// Class callbacks.
void ZOLT_CALL classConstructor(HostObject instance);
int32_t ZOLT_CALL portGetter(HostObject instance);
void ZOLT_CALL portSetter(HostObject instance, int32_t unused, int32_t value);

// The registration sequence run by the entry point.
void registerWithHost();

// OpenPostgreSQLDatabase: connectDB with the plugin's engine record.
HostObject ZOLT_CALL openPostgreSQLDatabase(HostString* host, int32_t port, HostString* database,
                                            HostString* user, HostString* password);

}  // namespace plugin

extern "C" void ZOLT_CALL ZOLTPluginMain(plugin::Resolver resolver);
