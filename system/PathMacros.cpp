/*
 * Replaces three fixed path macros in a text and returns it in upper case. InitPathMacros fills
 * the table shared by the file from the system folders and one registry value; ExpandPathMacros
 * only reads it, so a call made before that leaves macro names standing.
 */
#include "system/PathMacros.h"

#include "base/TextUtil.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "system/RegistryHelpers.h"

#include <array>
#include <utility>

namespace pw {

namespace {

struct PathMacro {
    std::string Name;
    std::string Value;
};

// Empty until InitPathMacros; main thread only.
std::array<PathMacro, 3> gPathMacros;

} // namespace

void InitPathMacros(platform::System& system, platform::Registry& registry) {
    std::optional<platform::RegistryValue> programFiles;
    ReadRegistryValue(registry, platform::RootKey::LocalMachine, "\\Software\\Microsoft\\Windows\\CurrentVersion",
                      "ProgramFilesDir", programFiles);
    std::string programFilesText;
    if (programFiles) {
        // The value may be text or an integer; a number is kept as decimal text.
        if (auto* text = std::get_if<std::string>(&*programFiles))
            programFilesText = *text;
        else
            programFilesText = IntToStr(std::get<std::int32_t>(*programFiles));
    }

    std::array<PathMacro, 3> table{{
        {"{$WINDIR}", UpperCase(system.windowsDirectory())},
        {"{$WINSYSDIR}", UpperCase(system.systemDirectory())},
        {"{$PROGRAM FILES}", UpperCase(programFilesText)},
    }};
    // Assigned last, so an exception from the registry read leaves the earlier table whole.
    gPathMacros = std::move(table);
}

std::string ExpandPathMacros(std::string_view text) {
    const std::string upper = UpperCase(text);
    const std::string_view s = upper;
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        bool replaced = false;
        for (const PathMacro& macro : gPathMacros) {
            // Before InitPathMacros the names are empty and nothing is expanded.
            if (!macro.Name.empty() && s.substr(i, macro.Name.size()) == macro.Name) {
                out += macro.Value;
                // Steps over the name in the source and never looks at the inserted value: with
                // C:\WINDOWS as folder, "{$WinDir}\x" becomes "C:\WINDOWS\X".
                i += macro.Name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += s[i++];
    }
    return out;
}

} // namespace pw
