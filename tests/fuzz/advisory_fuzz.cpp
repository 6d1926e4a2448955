// Execute strings and link lines come from other programs: every byte sequence must parse without
// a fault, and what the parsers promise must hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "advisory/AdvisoryLinkProtocol.h"
#include "advisory/AdvisoryParse.h"

namespace {
void Check(bool condition) {
    if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const orv::ParsedExecute parsed = orv::ParseAdvisoryExecute(input);
    Check(parsed.text.size() <= input.size());
    if (parsed.kind == orv::ParsedExecute::Number && parsed.fits16) {
        Check(parsed.number >= -32768 && parsed.number <= 32767);
    }

    const orv::link::Request request = orv::link::ParseRequestLine(input);
    Check(request.ok == request.error.empty());
    if (request.ok) {
        // Whatever was accepted goes through the dispatcher's parser too.
        orv::ParseAdvisoryExecute(request.command);
    }

    // A reply line is one line whatever the status text holds, and reads back as written.
    for (auto kind : {orv::link::ReplyKind::Ok, orv::link::ReplyKind::Refused, orv::link::ReplyKind::Error}) {
        const std::string line = orv::link::ReplyLine(kind, input);
        Check(!line.empty() && line.back() == '\n');
        Check(line.find('\n') == line.size() - 1);
        const orv::link::Reply back = orv::link::ParseReplyLine(std::string_view(line).substr(0, line.size() - 1));
        Check(back.kind == kind);
    }
    orv::link::ParseReplyLine(input);

    const std::string encoded = orv::link::EncodeService(input);
    for (char c : encoded) Check(c != '/' && c != '\0');
    return 0;
}
