// Feeds a server's bytes to the response parser in pieces that the input itself chooses, and
// reads every response it yields with each typed reading.
#include "mailstore/imap/ResponseData.h"
#include "mailstore/imap/ResponseParser.h"

#include <cstddef>
#include <cstdint>

using namespace kx::imap;

namespace {

void readAll(const Response& response)
{
    (void)readCapabilities(response);
    QString error;
    (void)readListEntry(response, &error);
    MailboxState state;
    (void)state.take(response);
    (void)readCopyUid(response);
    (void)readAppendUid(response);
    (void)readSearch(response);
    const FetchedMessage message = readFetch(response);
    for (auto it = message.sections.begin(); it != message.sections.end(); ++it)
        (void)sectionKey(it.key());
    if (message.bodyStructure)
        (void)message.bodyStructure->fileName();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Small bounds, so that the fuzzer reaches them.
    ParserLimits limits;
    limits.maxDepth = 16;
    limits.maxLineBytes = 4096;
    limits.maxLiteralBytes = 4096;
    limits.maxResponseBytes = 16384;
    limits.maxValues = 2048;
    ResponseParser parser(limits);
    // The first byte sets the size of the pieces the rest is fed in.
    const std::size_t piece = size ? static_cast<std::size_t>(data[0] % 17) + 1 : 1;
    const auto* bytes = reinterpret_cast<const char*>(data);
    for (std::size_t at = size ? 1 : 0; at < size; at += piece) {
        const std::size_t n = at + piece <= size ? piece : size - at;
        parser.feed(QByteArrayView(bytes + at, static_cast<qsizetype>(n)));
        while (parser.hasResponse())
            readAll(parser.take());
    }
    return 0;
}
