/*
 * Reads the package's resources at the byte level and then checks the constructed dialogs against
 * the same layout tables that the stored dialog texts are checked with. Small readers fetch
 * numbers at fixed offsets for the bitmaps and the icon, a recursive parser turns the version
 * block into a tree, and a moving position walks the package information. Numbers are copied in
 * the machine's own byte order, so the expected values hold on a little-endian machine. Size
 * checks that later offsets depend on are assertions, which end the test at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <typeinfo>

#include "design/DvLpfEditDlg.hpp"
#include "design/PackageResources.hpp"
#include "design/RqKalmanFilteringEditDlg.hpp"
#include "design/Zembrol.hpp"
#include "design/tests/DialogLayout.hpp"
#include "platform/forms/SysUtils.hpp"

namespace zembrol::design {
namespace {

using testing::ControlLayout;

// The size is passed explicitly, so zero bytes inside binary data do not cut the string short.
std::string Bytes(const ZembrolResource& r) {
    return std::string(reinterpret_cast<const char*>(r.data), r.size);
}

// A text as a form stores it, in single quotes.
std::string Quoted(const std::string& text) {
    // The closing quote makes a search match a whole text: the quoted low-pass caption is not
    // found inside the longer Kalman caption that begins with the same words.
    return std::string("'").append(text).append("'");
}

// Copies the bytes because fields such as the bitmap's file size at offset 2 are not aligned for a
// direct 32-bit read. The caller must keep at + 4 within the resource.
std::uint32_t U32(const ZembrolResource& r, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, r.data + at, 4);
    return v;
}
std::uint16_t U16(const ZembrolResource& r, std::size_t at) {
    std::uint16_t v = 0;
    std::memcpy(&v, r.data + at, 2);
    return v;
}

// Throws when nothing is found, so a missing resource fails the test with its name and callers can
// use the reference without a check.
const ZembrolResource& Resource(const char* type, const char* name) {
    const ZembrolResource* r = FindPackageResource(type, name);
    if (r == nullptr) throw std::logic_error(std::string("no resource ") + name);
    return *r;
}

TEST(ResourcesTest, FoundByNameWithoutRegardToCase) {
    EXPECT_EQ(FindPackageResource("bitmap", "TLowPassFilter"),
              FindPackageResource("BITMAP", "TLOWPASSFILTER"));
    EXPECT_EQ(FindPackageResource("BITMAP", "TNOSUCHCLASS"), nullptr);
    EXPECT_EQ(FindPackageResource("RCDATA", "TLOWPASSFILTER"), nullptr);  // the kind counts
}

class PaletteBitmapTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PaletteBitmapTest, Is24By24With16ColoursUncompressedInRussian) {
    const ZembrolResource& r = Resource("BITMAP", GetParam());
    EXPECT_EQ(r.language, langRussian);
    // File header, info header, 16 palette entries of 4 bytes and 24 rows add up to 14 + 40 + 64 +
    // 288 = 406 bytes. The fixed offsets read below rely on this size.
    ASSERT_EQ(r.size, 14u + 40u + 16u * 4u + 12u * 24u);  // 24 pixels of 4 bits: 12 bytes a row, no padding
    EXPECT_EQ(Bytes(r).substr(0, 2), "BM");
    EXPECT_EQ(U32(r, 2), r.size);            // file size
    EXPECT_EQ(U32(r, 10), 14u + 40u + 64u);  // pixel data offset
    EXPECT_EQ(U32(r, 14), 40u);              // BITMAPINFOHEADER
    EXPECT_EQ(static_cast<std::int32_t>(U32(r, 18)), 24);
    // A positive height means the rows are stored bottom-up; a top-down bitmap would give -24
    // here.
    EXPECT_EQ(static_cast<std::int32_t>(U32(r, 22)), 24);
    EXPECT_EQ(U16(r, 26), 1);   // planes
    EXPECT_EQ(U16(r, 28), 4);   // bits per pixel
    EXPECT_EQ(U32(r, 30), 0u);  // BI_RGB: uncompressed
    EXPECT_EQ(U32(r, 34), 12u * 24u);
    EXPECT_EQ(U32(r, 46), 16u);  // colours used
}

INSTANTIATE_TEST_SUITE_P(EachComponent, PaletteBitmapTest,
                         ::testing::Values("TLOWPASSFILTER", "TKALMANFILTERING"));

TEST(ResourcesTest, BuildOptionsRecordTheCompiler) {
    const ZembrolResource& r = Resource("RCDATA", "BUILDOPTIONS");
    EXPECT_EQ(r.language, langNeutral);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(Bytes(r).rfind("compiler=", 0), 0u);
}

// Catches one picture being stored under both class names, which the format checks alone would let
// through.
TEST(ResourcesTest, PalettePicturesDiffer) {
    EXPECT_NE(Bytes(Resource("BITMAP", "TLOWPASSFILTER")), Bytes(Resource("BITMAP", "TKALMANFILTERING")));
}

TEST(ResourcesTest, MainIconIsOne32By32ImageOf16Colours) {
    const ZembrolResource& r = Resource("ICON", "MAINICON");
    EXPECT_EQ(r.language, langRussian);
    EXPECT_EQ(U16(r, 0), 0);  // reserved
    EXPECT_EQ(U16(r, 2), 1);  // icon
    EXPECT_EQ(U16(r, 4), 1);  // one image
    EXPECT_EQ(r.data[6], 32);
    EXPECT_EQ(r.data[7], 32);
    EXPECT_EQ(r.data[8], 16);  // colours
    EXPECT_EQ(U16(r, 12), 4);  // bits per pixel
    // The icon's directory entry gives the length and position of its image; together they must
    // reach exactly to the end of the resource.
    const std::uint32_t bytes = U32(r, 14), offset = U32(r, 18);
    ASSERT_EQ(offset + bytes, r.size);
    EXPECT_EQ(U32(r, offset), 40u);
    EXPECT_EQ(static_cast<std::int32_t>(U32(r, offset + 4)), 32);
    EXPECT_EQ(static_cast<std::int32_t>(U32(r, offset + 8)), 64);  // colour rows and mask rows
    // Header 40, palette 64, 32 colour rows of 16 bytes and 32 mask rows of 4 bytes: 744 bytes.
    EXPECT_EQ(bytes, 40u + 64u + 32u * 16u + 32u * 4u);
}

// One node of a version block: length, value length, type, UTF-16 key, value, children; 32-bit aligned.
struct VersionNode {
    std::string key;
    // The value's position counts from the start of the resource. Its length is in UTF-16 units
    // for a text node (type 1) and in bytes otherwise.
    std::size_t valueAt = 0, valueLength = 0;
    std::uint16_t type = 0;
    std::vector<VersionNode> children;
};

// Rounds up to a multiple of 4 and leaves multiples alone: 38 becomes 40, 40 stays 40.
std::size_t Align4(std::size_t at) {
    return (at + 3) & ~std::size_t{3};
}

// Reads one node and, by recursion, everything below it. For the root, the 6-byte header, 15 key
// characters and their terminator end at 38, the value starts at 40, and its 52 bytes put the
// first child at 92.
VersionNode ParseVersionNode(const ZembrolResource& r, std::size_t at) {
    VersionNode node;
    const std::size_t end = at + U16(r, at);
    node.valueLength = U16(r, at + 2);
    node.type = U16(r, at + 4);
    std::size_t p = at + 6;
    while (U16(r, p) != 0) {
        // The keys are plain ASCII, so the low byte of each UTF-16 unit is the whole character.
        node.key += static_cast<char>(U16(r, p));
        p += 2;
    }
    p = Align4(p + 2);
    node.valueAt = p;
    p = Align4(p + (node.type == 1 ? node.valueLength * 2 : node.valueLength));
    while (p < end) {
        node.children.push_back(ParseVersionNode(r, p));
        // The step is rounded up because the next sibling starts on a 32-bit boundary, whatever
        // length this child records.
        p = Align4(p + U16(r, p));
    }
    return node;
}

// Leaves out the last unit, the terminator. Comparing i + 1 with the length, instead of
// subtracting 1 from it, keeps a length of 0 from wrapping round, so lengths 0 and 1 both give an
// empty text.
std::string Utf16Value(const ZembrolResource& r, const VersionNode& node) {
    std::string text;
    for (std::size_t i = 0; i + 1 < node.valueLength; ++i)
        text += static_cast<char>(U16(r, node.valueAt + 2 * i));
    return text;
}

TEST(ResourcesTest, VersionBlockIs1000InRussianWithTheTenStringKeys) {
    const ZembrolResource& r = Resource("VERSION", "1");
    EXPECT_EQ(r.language, langRussian);
    const VersionNode root = ParseVersionNode(r, 0);
    // The root's own length must cover the whole resource, leaving no bytes after the tree.
    EXPECT_EQ(U16(r, 0), r.size);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    ASSERT_EQ(root.valueLength, 52u);
    const std::size_t f = root.valueAt;
    // The signature that opens the fixed version structure; the offsets below count from it.
    EXPECT_EQ(U32(r, f), 0xFEEF04BDu);
    EXPECT_EQ(U32(r, f + 8), 0x00010000u);   // file version 1.0
    EXPECT_EQ(U32(r, f + 12), 0u);           // .0.0
    EXPECT_EQ(U32(r, f + 16), 0x00010000u);  // product version
    EXPECT_EQ(U32(r, f + 20), 0u);
    EXPECT_EQ(U32(r, f + 24), 0x3Fu);  // flags mask
    EXPECT_EQ(U32(r, f + 28), 0u);     // flags
    EXPECT_EQ(U32(r, f + 32), 0x4u);   // 32-bit Windows
    EXPECT_EQ(U32(r, f + 36), 1u);     // application
    EXPECT_EQ(U32(r, f + 40), 0u);     // subtype
    ASSERT_EQ(root.children.size(), 2u);
    const VersionNode& strings = root.children[0];
    EXPECT_EQ(strings.key, "StringFileInfo");
    ASSERT_EQ(strings.children.size(), 1u);
    const VersionNode& table = strings.children[0];
    // Language and code page as hexadecimal text: 0419 is Russian and 04E3 is 1251. The
    // Translation value at the end of this test must hold the same pair as two 16-bit numbers.
    EXPECT_EQ(table.key, "041904E3");
    const char* const keys[] = {"CompanyName",    "FileDescription", "FileVersion",      "InternalName",
                                "LegalCopyright", "LegalTrademarks", "OriginalFilename", "ProductName",
                                "ProductVersion", "Comments"};
    ASSERT_EQ(table.children.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(table.children[i].key, keys[i]);
        // Only the two version strings carry text; the other eight keys must be present with an
        // empty value.
        const bool version =
            table.children[i].key == "FileVersion" || table.children[i].key == "ProductVersion";
        EXPECT_EQ(Utf16Value(r, table.children[i]), version ? "1.0.0.0" : "") << keys[i];
    }
    const VersionNode& vars = root.children[1];
    EXPECT_EQ(vars.key, "VarFileInfo");
    ASSERT_EQ(vars.children.size(), 1u);
    EXPECT_EQ(vars.children[0].key, "Translation");
    EXPECT_EQ(U16(r, vars.children[0].valueAt), 0x0419);
    EXPECT_EQ(U16(r, vars.children[0].valueAt + 2), 1251);
}

// Walks the resource from front to back: flags, number of required packages and their names,
// number of units, then a flag byte and a name for each unit. Each field starts where the one
// before it ended, so the reads must keep this order.
TEST(ResourcesTest, PackageInfoResourceSaysWhatTheEntrySays) {
    const ZembrolResource& r = Resource("RCDATA", "PACKAGEINFO");
    EXPECT_EQ(r.language, langNeutral);
    const ZembrolPackage* info = ZembrolPackageInfo();
    EXPECT_EQ(U32(r, 0), info->flags);
    std::size_t p = 4;
    // Reads a zero-terminated name and moves p past its terminator. Each call consumes a name, so
    // it must be called exactly once per stored name.
    auto name = [&] {
        std::string s(reinterpret_cast<const char*>(r.data + p));
        p += s.size() + 1;
        return s;
    };
    // An assertion, because with another count the single name read below would leave p in the
    // wrong place for everything after it.
    ASSERT_EQ(U32(r, p), 1u);
    p += 4;
    EXPECT_EQ(name(), "vcl40");
    ASSERT_EQ(static_cast<int>(U32(r, p)), info->unitCount);
    p += 4;
    for (int i = 0; i < info->unitCount; ++i) {
        EXPECT_EQ(r.data[p++], info->units[i].flags) << info->units[i].name;
        EXPECT_EQ(name(), info->units[i].name);
    }
    // Ending exactly at the size shows that no bytes follow the last unit's name.
    EXPECT_EQ(p, r.size);
}

TEST(ResourcesTest, DialogTextsAreStoredInCodePage1251) {
    for (const auto& [name, layout, caption] :
         {std::tuple{"TDVLPFEDITDLG", &testing::kDvLpfLayout, "Редактор компонента"},
          std::tuple{"TRQKALMANFILTERINGEDITDLG", &testing::kRqKalmanLayout,
                     "Редактор компонента \"Калмановская фильтрация\""}}) {
        const ZembrolResource& r = Resource("RCDATA", name);
        EXPECT_EQ(r.language, langNeutral);
        const std::string raw = Bytes(r);
        EXPECT_NE(raw.find(Quoted(platform::Utf8ToCp1251(caption))), std::string::npos) << name;
        // Controls without a text, or with an empty one, are passed over because they give nothing
        // distinctive to search for.
        for (const ControlLayout& c : *layout)
            if (c.text != nullptr && *c.text != '\0') {
                EXPECT_NE(raw.find(Quoted(platform::Utf8ToCp1251(c.text))), std::string::npos) << c.name;
            }
        // Both captions begin with this letter, so a caption stored as UTF-8 would contain the
        // pair. In code page 1251 the same two bytes would be that letter followed by a no-break
        // space.
        EXPECT_EQ(raw.find("\xD0\xA0"), std::string::npos) << "UTF-8 Cyrillic in " << name;  // 'Р' in UTF-8
    }
}

// The first two words and the spaces after them take 20 bytes, so the opening quote is at index
// 20; the 23 characters of the quoted name follow, and the closing quote at index 44 makes 45.
TEST(ResourcesTest, KalmanCaptionIs45CharactersWithPlainQuotes) {
    const std::string raw = Bytes(Resource("RCDATA", "TRQKALMANFILTERINGEDITDLG"));
    const std::string key = "Caption = '";
    const std::size_t at = raw.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = raw.find('\'', at + key.size());
    const std::string caption = raw.substr(at + key.size(), end - at - key.size());
    EXPECT_EQ(caption.size(), 45u);  // one byte per character in code page 1251
    EXPECT_EQ(caption, platform::Utf8ToCp1251("Редактор компонента \"Калмановская фильтрация\""));
    EXPECT_EQ(caption[20], '"');
    EXPECT_EQ(caption[44], '"');
}

// Pairs component i with row i of the table, so creation order is part of the check. A failed
// assertion returns only from this function and not from the calling test.
template <typename Dialog>
void ExpectLayout(const Dialog& d, const std::vector<ControlLayout>& layout) {
    ASSERT_EQ(d.ComponentCount(), static_cast<int>(layout.size()));  // exactly these controls
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const ControlLayout& c = layout[i];
        SCOPED_TRACE(c.name);
        auto* control = dynamic_cast<platform::TControl*>(d.Components(static_cast<int>(i)));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->Name(), c.name);                // creation order
        const std::string kind = typeid(*control).name();  // mangled: ...<length><class>E
        const std::string tail = std::to_string(std::strlen(c.kind)) + c.kind + "E";
        // The dynamic type's name must end in the length and name of the expected class, as in
        // "7TButtonE", so a derived class does not pass. Taking the minimum keeps the start
        // position from wrapping below zero when the name is shorter than the tail.
        EXPECT_EQ(kind.substr(kind.size() - std::min(kind.size(), tail.size())), tail);
        ASSERT_NE(control->Parent(), nullptr);
        EXPECT_EQ(control->Parent()->Name(), c.parent);
        // A null text in the table means that the caption is not compared; a negative tab order
        // below does the same for the tab position.
        if (c.text != nullptr) {
            EXPECT_EQ(control->Caption(), c.text);
        }
        EXPECT_EQ(control->Left(), c.left);
        EXPECT_EQ(control->Top(), c.top);
        EXPECT_EQ(control->Width(), c.width);
        EXPECT_EQ(control->Height(), c.height);
        if (c.tabOrder >= 0) {
            EXPECT_EQ(control->TabOrder(), c.tabOrder);
        }
        EXPECT_TRUE(control->Enabled());
        // Lists and radio buttons must start out empty and unselected, since filling them is left
        // to later code.
        if (auto* list = dynamic_cast<platform::TComboBox*>(control)) {
            EXPECT_EQ(list->Style(), platform::csOwnerDrawFixed);
            EXPECT_EQ(list->ItemHeight(), 13);
            EXPECT_TRUE(list->Items().empty());
        }
        if (auto* radio = dynamic_cast<platform::TRadioButton*>(control)) {
            EXPECT_FALSE(radio->Checked());
        }
        if (auto* group = dynamic_cast<platform::TRadioGroup*>(control)) {
            EXPECT_TRUE(group->Items().empty());
        }
    }
    EXPECT_EQ(d.BorderStyle(), platform::bsDialog);
    EXPECT_EQ(d.ClientWidth(), 441);
    EXPECT_EQ(d.ClientHeight(), 237);
    EXPECT_EQ(d.Font().Name, "MS Sans Serif");
    EXPECT_EQ(d.Font().Height, -11);
    EXPECT_EQ(d.Font().Color, platform::clWindowText);
    EXPECT_EQ(d.Color(), platform::clBtnFace);
}

TEST(DialogDescriptionTest, LowPassDialogHoldsExactlyTheStoredControls) {
    // The dialog is constructed without an owner and never shown, so the checks see its initial
    // state before an editor changes the caption or the controls.
    TDvLpfEditDlg d(nullptr);
    EXPECT_EQ(d.Name(), "DvLpfEditDlg");
    EXPECT_EQ(d.Caption(), "Редактор компонента");
    EXPECT_EQ(d.Left(), 287);
    EXPECT_EQ(d.Top(), 255);
    EXPECT_TRUE(d.OnActivate().Assigned());
    EXPECT_EQ(d.CheckOvershoot->Alignment(), platform::taLeftJustify);
    EXPECT_FALSE(d.CheckOvershoot->Checked());
    ExpectLayout(d, testing::kDvLpfLayout);
}

TEST(DialogDescriptionTest, KalmanDialogHoldsExactlyTheStoredControls) {
    TRqKalmanFilteringEditDlg d(nullptr);
    EXPECT_EQ(d.Name(), "RqKalmanFilteringEditDlg");
    EXPECT_EQ(d.Caption(), "Редактор компонента \"Калмановская фильтрация\"");
    EXPECT_EQ(d.Left(), 299);
    EXPECT_EQ(d.Top(), 211);
    EXPECT_FALSE(d.OnActivate().Assigned());
    EXPECT_FALSE(d.Recursive->OnClick().Assigned());
    ExpectLayout(d, testing::kRqKalmanLayout);
}

// Pressing two buttons in turn must leave only the second one checked. That works because they
// share the form as parent; the group frame they lie over has no child controls.
TEST(DialogDescriptionTest, RadioButtonsOverTheFrameBelongToTheFormAndExcludeOneAnother) {
    TDvLpfEditDlg d(nullptr);
    EXPECT_EQ(d.NoneFiltering->Parent(), &d);
    d.NoneFiltering->Press();
    d.SubstractNoise->Press();
    EXPECT_FALSE(d.NoneFiltering->Checked());
    EXPECT_FALSE(d.LowPassFiltering->Checked());
    EXPECT_TRUE(d.SubstractNoise->Checked());
    EXPECT_EQ(d.RadioGroup2->ControlCount(), 0);
}

}  // namespace
}  // namespace zembrol::design
