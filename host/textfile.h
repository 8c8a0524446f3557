// Plain text files of the host's data directory, or else of the module
// directory where the module's files are shipped, read line by line (for a
// module's own sysop-written tables). Names are bare file names of a kind a
// module registered (the part after the last '.', ignoring case); a name with
// a directory part or "..", of another kind, or of one of the host's own
// files (record files, audit trail, credentials, settings) is refused, with
// an audit entry.
#pragma once

struct host_textfile;  // an open text file (opaque)

extern "C" {

// Registers a kind of text file the module keeps in the data directory, such
// as "XLT" for NAME.XLT: 1 to 8 letters or digits, not a kind of the host's
// own files. 1 registered (or already), 0 refused (audited).
int txtreg(const char* kind);
// Opens the file `name` of the data directory, or else of the module
// directory, for reading; null when the name is
// refused, or the file is missing or unreadable. The caller closes it.
host_textfile* txtopn(const char* name);
// Reads the next piece of at most size-1 characters, up to and including the
// line end, into buf and terminates it (a "\r\n" line end arrives as "\n");
// 0 at the end of the file (buf then holds ""), else 1. A line longer than
// size-1 arrives as several reads.
int txtgets(host_textfile* file, char* buf, int size);
void txtcls(host_textfile* file);  // null is ignored

}  // extern "C"
