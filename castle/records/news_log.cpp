// The host game's daily news, LOGNOW.TXT.
//
// An entry goes to the file in one open, one write of all its lines and one
// close, so the entries of two nodes appending at the same moment never
// interleave.  The file must exist: the host game makes it.
#include "records/news_log.h"

#include "castle.h"
#include "platform/files/dos_file.h"

const char* const news_separator_line = "`.                                `2-`0=`2-`0=`2-`0=`2-";

void append_news_entry(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += dos_line(line);
    append_to_file(news_log_name, bytes);
}
