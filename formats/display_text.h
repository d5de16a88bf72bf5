// Names from files, shown on a terminal: a file or mesh name can hold any
// bytes, and ESC, OSC, CR or a C1 control would act on the terminal instead
// of being shown. Every name in a message, the summary or a note passes
// through here.
#pragma once

#include <string>

namespace qelt_mesh {

// text with control characters (below 0x20, DEL, U+0080..U+009F) and bytes
// that are not UTF-8 escaped as \xNN, so that it shows as one line of plain
// text. A message that quotes names with quote_name stays as it is.
std::string escape_controls(const std::string& text);

// The name as it may appear in a one-line message: backslashes doubled,
// then escaped as above, and cut short past 200 bytes.
std::string quote_name(const std::string& name);

}  // namespace qelt_mesh
