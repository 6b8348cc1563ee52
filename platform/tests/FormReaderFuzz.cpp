// libFuzzer target for the form reader: no input may crash it, hang it or leak; whatever it
// accepts must write out and read back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/DataModule.hpp"
#include "platform/FormFile.hpp"
#include "platform/tests/TestClasses.hpp"

using namespace zembrol::platform;

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ClassRegistry classes = [] {
        ClassRegistry c = testing::TestClasses();
        c.Register(TDataModule::Info());
        return c;
    }();
    static testing::THostForm host(nullptr);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The text layer alone.
    try {
        FormObject tree = ParseFormText(text, "fuzz.zfm");
        const std::string written = WriteFormText(tree);
        Require(WriteFormText(ParseFormText(written, "again.zfm")) == written);
    } catch (const EFormError&) {
    }

    // Bound to classes, with and without handlers.
    for (const FormBinding& binding :
         {FormBinding{.handlers = &host.Handlers}, FormBinding{.skipEvents = true}}) {
        try {
            auto form = ReadForm(text, "fuzz.zfm", classes, binding);
            const std::string written = WriteForm(*form, classes);
            auto again = ReadForm(written, "again.zfm", classes, binding);
            Require(binding.skipEvents || WriteForm(*again, classes) == written);
        } catch (const EFormError&) {
        } catch (const std::runtime_error& e) {
            Require(std::string_view(e.what()) == "setter failed");  // TFragile's, on purpose
        }
    }
    Require(testing::TWidget::Alive == 0);  // every form built above is gone
    return 0;
}
