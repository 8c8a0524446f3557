// Definitions of the module-wide variables and their reset.
#include "frame/module_state.h"

#include <cstring>

// Gives the module's shared variables their storage and puts them back to their starting values.
// No definition has an initialiser, so the first load finds them zero or null; reset_module_state
// repeats that by assignment for a later start, except that colour_viewer becomes -1. A variable
// added here needs its own line in the reset, or a second start inherits the old value.
module_rec chat_module;
int module_number;
host_msgfile* msg_file;
host_dfafile* profile_file;
host_dfafile* board_file;
host_dfafile* action_file;

config_rec config;
uint8_t module_flags;
char esc_text[ESC_TEXT_SIZE];

uint32_t* line_flags;
channel_rec* channel_table;
board_rec* board_table;
departure_entry* departure_list;
// A pointer to whole rows, so indexing steps by ACTION_NAME_SIZE: with 9 bytes a row,
// action_names[2] begins at byte 18.
char (*action_names)[ACTION_NAME_SIZE];
uint8_t action_count;
char (*xlt_lines)[XLT_LINE_SIZE];

uint8_t tick_step;
int32_t colour_viewer;
int32_t total_words;
int32_t total_talk_words;
int32_t total_chars;
int32_t total_privates;
char member_pad[MEMBER_PAD_SIZE];
char partial_line[PARTIAL_LINE_SIZE];

uint32_t channel_generation[FIRST_TEMP_CHANNEL];
uint32_t board_generation[BOARD_SLOTS];
uint32_t editor_generation[HOST_MAX_LINES];
uint32_t call_seconds[HOST_MAX_LINES];

// Must run before registration and allocation, since it blanks the module record and overwrites
// the table pointers without freeing anything.
void reset_module_state(void) {
    std::memset(&chat_module, 0, sizeof chat_module);
    module_number = 0;
    msg_file = nullptr;
    profile_file = nullptr;
    board_file = nullptr;
    action_file = nullptr;

    std::memset(&config, 0, sizeof config);
    module_flags = 0;
    std::memset(esc_text, 0, sizeof esc_text);

    // The tables of a previous run belonged to the host, which freed them.
    line_flags = nullptr;
    channel_table = nullptr;
    board_table = nullptr;
    departure_list = nullptr;
    action_names = nullptr;
    action_count = 0;
    xlt_lines = nullptr;

    tick_step = 0;
    // Lines count from 0, so zero would name a real line; -1 names none.
    colour_viewer = -1;
    total_words = 0;
    total_talk_words = 0;
    total_chars = 0;
    total_privates = 0;
    std::memset(member_pad, 0, sizeof member_pad);
    std::memset(partial_line, 0, sizeof partial_line);

    // These four are true arrays, so sizeof covers every element; on a table pointer it would give
    // only the pointer's size.
    std::memset(channel_generation, 0, sizeof channel_generation);
    std::memset(board_generation, 0, sizeof board_generation);
    std::memset(editor_generation, 0, sizeof editor_generation);
    std::memset(call_seconds, 0, sizeof call_seconds);
}
