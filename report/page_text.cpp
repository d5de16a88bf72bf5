/*
 * Prepares text and file contents for embedding in a page, by escaping characters or by
 * compressing and encoding bytes.
 */
#include "report/page_text.h"

#include <cstdint>
#include <cstdio>

#include <zlib.h>

#include "formats/base64.h"

namespace qelt_report {

std::string html_escaped(const std::string& text) {
    std::string out;
    // One pass over the input, so the & of a reference just written is not escaped again. UTF-8
    // sequences pass through unchanged.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

bool gzip_base64(const std::string& bytes, std::string& out) {
    z_stream stream{};
    // 15 + 16: a gzip wrapper, which the browser's DecompressionStream reads.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // The bound depends on the settings given to deflateInit2, so it is asked for afterwards. With
    // that much room a single Z_FINISH call can complete the stream; only the bytes produced are
    // encoded below.
    std::string compressed(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(&compressed[0]);
    stream.avail_out = static_cast<uInt>(compressed.size());
    int status = deflate(&stream, Z_FINISH);
    size_t size = stream.total_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return false;
    qelt_mesh::append_base64(reinterpret_cast<const unsigned char*>(compressed.data()), size, out);
    return true;
}

}  // namespace qelt_report
