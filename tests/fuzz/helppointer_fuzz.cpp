// The help pointer file reader on arbitrary bytes: what it names is one trimmed line's value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/HelpM.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string target = orv::HelpMfntPointerFileTarget(text);
    if (target.find_first_of("\r\n") != std::string::npos) __builtin_trap();
    if (!target.empty() && (target.front() == ' ' || target.back() == ' ')) __builtin_trap();
    if (target.size() > text.size()) __builtin_trap();
    const std::string url = orv::HelpMfntFileUrl(target);
    if (!target.empty() && url.rfind("file://", 0) != 0) __builtin_trap();
    if (url.find('\\') != std::string::npos) __builtin_trap();
    return 0;
}
