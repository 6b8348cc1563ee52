#pragma once
/// The package's resources, embedded at build time from design/resources/:
///
// clang-format off
/// | kind    | name                      | language | content                                               |
/// |---------|---------------------------|----------|-------------------------------------------------------|
/// | BITMAP  | TLOWPASSFILTER            | 0x0419   | palette picture: BMP file, 24 x 24, 4 bpp, uncompressed |
/// | BITMAP  | TKALMANFILTERING          | 0x0419   | palette picture, same format                          |
/// | ICON    | MAINICON                  | 0x0419   | icon file: one 32 x 32 image of 16 colours            |
/// | RCDATA  | TDVLPFEDITDLG             | neutral  | form description of TDvLpfEditDlg, code page 1251     |
/// | RCDATA  | TRQKALMANFILTERINGEDITDLG | neutral  | form description of TRqKalmanFilteringEditDlg, 1251   |
/// | RCDATA  | PACKAGEINFO               | neutral  | the package description (layout: make_resources.py)   |
/// | VERSION | 1                         | 0x0419   | version block 1.0.0.0, Russian, code page 1251        |
/// | RCDATA  | BUILDOPTIONS              | neutral  | how the build compiled the package (text, informative) |
// clang-format on
#include <string>
#include <string_view>

#include "platform/designintf/Package.hpp"

namespace zembrol::design {

extern const ZembrolResource kPackageResources[];
extern const int kPackageResourceCount;

/// The package's resource of that kind and name, or nullptr.
inline const ZembrolResource* FindPackageResource(std::string_view type, std::string_view name) {
    return platform::FindResource(kPackageResources, kPackageResourceCount, type, name);
}

/// A form description decoded from code page 1251 to the UTF-8 of form text; throws
/// std::logic_error when the package has no such resource.
std::string FormDescriptionText(std::string_view name);

}  // namespace zembrol::design
