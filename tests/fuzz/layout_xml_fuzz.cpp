// Layout XML of the window kit: the builder makes the control tree and the
// manager lays it out at two sizes.
#include "uilib/ui_builder.h"
#include "uilib/ui_manager.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The builder takes text that starts with '<' as the layout itself.
    std::string xml(fuzz::Text(data, size));
    if (xml.empty() || xml[0] != '<') xml.insert(xml.begin(), '<');
    UiLib::CPaintManagerUI manager;
    UiLib::CDialogBuilder builder;
    UiLib::CControlUI* root = builder.Create(xml, {}, nullptr, &manager);
    if (!root) return 0;
    manager.AttachDialog(root);
    for (LPARAM size2 : {UiLib::MAKELPARAM(640, 480), UiLib::MAKELPARAM(7, 3)}) {
        LRESULT r = 0;
        manager.MessageHandler(UiLib::WM_SIZE, 0, size2, r);
        manager.UpdateLayout();
    }
    return 0;
}
