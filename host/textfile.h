// Plain text files of the host's data directory, read line by line (for a
// module's own sysop-written tables). Names are bare file names: a name with
// a directory part or ".." is refused.
#pragma once

struct host_textfile;  // an open text file (opaque)

extern "C" {

// Opens the data-directory file `name` for reading; null when the name is
// refused, or the file is missing or unreadable. The caller closes it.
host_textfile* txtopn(const char* name);
// Reads the next piece of at most size-1 characters, up to and including the
// line end, into buf and terminates it (a "\r\n" line end arrives as "\n");
// 0 at the end of the file (buf then holds ""), else 1. A line longer than
// size-1 arrives as several reads.
int txtgets(host_textfile* file, char* buf, int size);
void txtcls(host_textfile* file);  // null is ignored

}  // extern "C"
