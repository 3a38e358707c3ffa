// Any file read as the smart engine's point lists (versions 1.0 and 2.0), then scored against.
#include "FuzzFile.h"
#include "core/SmartEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const std::string own = pw::fuzz::Folder() + "/own.ini";
    pw::TSmartEngine engine(own);
    engine.LoadFrom(pw::fuzz::InputFile(bytes, "SmartEngine.ini"));
    pw::TSmartEngine::CountPoints(bytes.substr(0, 300), engine.CaptionChecks());
    pw::TSmartEngine::CountPoints(bytes.substr(0, 300), engine.URLChecks());
    return 0;
}
