/*
 * Keeps the single installed update-service factory in a function-local static, empty until
 * SetUpdateServiceFactory is called.
 */
#include "app/window/UpdateService.h"

namespace {

UpdateServiceFactory& Factory() {
    static UpdateServiceFactory factory;
    return factory;
}

}  // namespace

void SetUpdateServiceFactory(UpdateServiceFactory factory) { Factory() = std::move(factory); }

const UpdateServiceFactory& GetUpdateServiceFactory() { return Factory(); }
