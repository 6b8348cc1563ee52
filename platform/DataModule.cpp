/*
 * Builds the class table of TDataModule once and shares it.
 */
#include "platform/DataModule.hpp"

namespace zembrol::platform {

const ClassInfo& TDataModule::Info() {
    static const ClassInfo info = ClassInfo::Of<TDataModule>("TDataModule");
    return info;
}

}  // namespace zembrol::platform
