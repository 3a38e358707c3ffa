/*
 * Keeps the made-up browser window tree as fixed tables: a walk starts at FrameChildren, goes down
 * through ChildrenOf until a part has none, and ClassOf names each part met.
 */
#include "platform/linux/browsers/BrowserShape.h"

namespace pw::platform::shape {

const char* ClassOf(Part part) {
    switch (part) {
    case Part::Worker:
        return "WorkerW";
    case Part::Rebar:
        return "ReBarWindow32";
    case Part::Links:
    case Part::Navigate:
    case Part::Menu:
        return "ToolbarWindow32";
    case Part::ComboEx:
        return "ComboBoxEx32";
    case Part::Combo:
        return "ComboBox";
    case Part::Edit:
        return "Edit";
    case Part::Status:
        return "msctls_statusbar32";
    }
    // Reached by values outside the enum, such as 0 or 10 to 15 from a handle's low four bits.
    return "";
}

std::vector<Part> FrameChildren() {
    return {Part::Worker, Part::Status};
}

std::vector<Part> ChildrenOf(Part part) {
    switch (part) {
    case Part::Worker:
        return {Part::Rebar};
    case Part::Rebar:
        // The first three share a class name, so only this order tells them apart.
        return {Part::Links, Part::Navigate, Part::Menu, Part::ComboEx};
    case Part::ComboEx:
        return {Part::Combo};
    case Part::Combo:
        return {Part::Edit};
    default:
        return {};
    }
}

} // namespace pw::platform::shape
