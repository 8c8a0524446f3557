// Keyed record files.
//
// A file holds variable-length records of at most its maximum length. Each
// file has a key 0 defined by the host's file catalogue: an offset, a length
// and whether it is compared ignoring case or byte by byte. Keys are
// NUL-terminated texts within their length, so a shorter key sorts before a
// longer one that begins with it. Every file has a record buffer of its
// maximum length; a null `buf` below means that buffer.
//
// One file is selected at a time. dfaSetBlk selects a file and remembers the
// previous selection on a stack; dfaRstBlk goes back to it. All operations
// below work on the selected file. A write is durable when the call returns.
#pragma once

#include <cstdint>

// Operation numbers.
#define DFA_GET_EQUAL 5         // record whose key equals
#define DFA_GET_NEXT 6          // record after the current one, in key order
#define DFA_GET_GREATER 8       // first record whose key is greater
#define DFA_GET_GE 9            // first record whose key is greater or equal
#define DFA_GET_LESS 10         // last record whose key is less
#define DFA_GET_LE 11           // last record whose key is less or equal
#define DFA_GET_FIRST 12        // first record in key order
#define DFA_GET_LAST 13         // last record in key order
#define DFA_STEP_NEXT 24        // next record in physical order
#define DFA_STEP_FIRST 33       // first record in physical order

#define DFA_FAULT_IO 1          // dfaLastFault: the call failed
#define DFA_FAULT_FULL 2        // dfaLastFault: a write found the disk full
#define DFA_QUERY_EQUAL 55      // key only: equal
#define DFA_QUERY_NEXT 56       // key only: next key after the current position
#define DFA_QUERY_GE 59         // key only: greater or equal

struct host_dfafile;  // an open record file (opaque)

extern "C" {

extern host_dfafile* genbb;  // the generic database (user-id + module name)
extern host_dfafile* accbb;  // the account file (user-id)

// Opens (creating it, with its catalogue key, when missing) a record file.
// Returns null, with an audit entry, when the file cannot be opened.
host_dfafile* dfaOpen(const char* name, unsigned maxlen, const char* options);
void dfaClose(host_dfafile* file);
void dfaSetBlk(host_dfafile* file);
void dfaRstBlk(void);

void* dfaBuffer(void);       // the selected file's record buffer
unsigned dfaLastLen(void);   // length of the record last read
const char* dfaLastKey(void);  // key of the record last positioned on
// Non-zero when the selected file's last record call returned 0 because it
// failed (the host audits why), not because no record was found or the key
// exists already: DFA_FAULT_FULL when a write found the disk full,
// DFA_FAULT_IO for any other failure; else 0.
int dfaLastFault(void);

// Reads a record by key (DFA_GET_*); 1 found, 0 not. Positions on it.
int dfaAcqLock(void* buf, const void* key, int keynum, int op);
// Steps in physical order (DFA_STEP_FIRST, DFA_STEP_NEXT); 1 found, 0 not.
int dfaStepLock(void* buf, int op);
// Key-only positioning (DFA_QUERY_EQUAL, DFA_QUERY_GE); the key found is in dfaLastKey().
int dfaQuery(const void* key, int keynum, int op);
// Key-only move from the current position (DFA_QUERY_NEXT).
int dfaQueryNP(int keynum, int op);

long dfaAbs(void);                                   // absolute position of the current record
int dfaGetAbsLock(void* buf, long pos, int keynum);  // read the record at a position

int dfaInsertV(const void* rec, unsigned len);    // 0 when the key exists already
int dfaInsertDup(const void* rec, unsigned len);  // inserts even when the key exists
int dfaUpdateV(const void* rec, unsigned len);    // rewrites the current record
int dfaUpdateDup(const void* rec, unsigned len);  // same; the key may change
int dfaDelete(void);                              // deletes the current record

}  // extern "C"
