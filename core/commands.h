// The command table: every command word of chat, in the order the
// dispatcher tests them, with the routine that carries it out.
//
// Each command routine is declared in the header of the subsystem that owns
// it. A command routine runs for the current line (usrnum) with the parsed input
// (margc/margv). It returns 1 to go on to the dispatcher's common end (the
// prompt is re-shown, output sent, the caller stays), or 0 when the caller
// leaves the module (the routine has already sent its output).
#pragma once

#include <cstdint>

typedef int (*command_fn)(void);

// Command groups, in testing order.
enum command_group : uint8_t {
    CG_SINGLE = 0,        // the line is exactly one word (beginning with "/", or "x")
    CG_SINGLE_SYSOP = 1,  // as CG_SINGLE, chat sysops only
    CG_ARGS = 2,          // two or more words, the first beginning with "/"
    CG_ARGS_SYSOP = 3,    // as CG_ARGS, chat sysops only
    CG_SLASH = 4,         // at least one word, the first beginning with "/"
    CG_SLASH_SYSOP = 5,   // as CG_SLASH, chat sysops only
};

// How a row's word is compared with the first word of the line (ignoring case).
enum command_match : uint8_t {
    CMM_WORD = 0,         // the first word equals the row's word
    CMM_DIGIT = 1,        // the first word is the row's word directly followed by a digit
    CMM_WORD_OR_DIGIT = 2,  // either of the two above
    CMM_PREFIX = 3,       // the first word begins with the row's word
    CMM_PRIVATE = 4,      // "/p" alone, or directly followed by a digit or "-"
    CMM_OTHER_CHANNEL = 5,  // the word directly followed by a digit, or the word alone with a second word on the line
};

// Extra conditions of a row.
enum command_need : uint8_t {
    CN_NONE = 0,
    CN_OPERATOR = 1,  // the host user record must have the operator bit
};

struct command_row {
    const char* word;     // command word as typed, lower case
    uint8_t group;        // command_group
    uint8_t match;        // command_match
    uint8_t need;         // command_need
    int help_msg;         // > 0: the row only shows this message
    command_fn routine;   // the routine; null on a help row
};

extern const command_row command_table[];
extern const int command_table_size;
