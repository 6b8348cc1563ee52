/*
 * Builds the shared application object on first use, then returns it.
 */
#include "platform/Application.hpp"

namespace zembrol::platform {

TApplication& Application() {
    static TApplication application;
    return application;
}

}  // namespace zembrol::platform
