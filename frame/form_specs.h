// Screen numbers and field specifications of the module's full-screen forms.
// Start-up declares the room of each with the host; the command that opens a
// form binds the same specification to its screen.
#pragma once

// Screens (form entries of MURMELAN.MCV).
constexpr int FORM_SYSOP_CONFIG = 300;  // sysop configuration
constexpr int FORM_DEF_PREFS = 301;     // default preferences (preference specification)
constexpr int FORM_DEF_COLOURS = 302;   // default colours (colour specification)
constexpr int FORM_COLOURS = 303;       // a caller's colours
constexpr int FORM_PREFS = 304;         // a caller's preferences
constexpr int FORM_ACTION = 305;        // action editor
constexpr int FORM_BOARD = 306;         // board editor
constexpr int FORM_CHANNEL = 307;       // channel editor
constexpr int FORM_DIRTY_WORDS = 308;   // dirty words

#define MURM_COLOUR_ALTS                                                              \
    "(ALT=BLUE ALT=GREEN ALT=CYAN ALT=RED ALT=MAGENTA ALT=BROWN ALT=GRAY ALT=MED.GRAY " \
    "ALT=LT.BLUE ALT=LT.GREEN ALT=LT.CYAN ALT=LT.RED ALT=PINK ALT=YELLOW ALT=WHITE MULTICHOICE)"
#define MURM_ON_OFF "(ALT=OFF ALT=ON MULTICHOICE)"
#define MURM_DONE_SEQ "DONE(ALT=SAVE ALT=EDIT ALT=QUIT MULTICHOICE)"

inline constexpr const char* FORM_SPEC_SYSOP_CONFIG =
    "SYSKEY(MIN=1) NMLKEY IDTKEY GLOCMD(MIN=2 NOSPACES) CHXCMD(MIN=2 NOSPACES) "
    "GUYCMD(MIN=2 NOSPACES) DMOLFT DMORGT NMLLFT NMLRGT SYSLFT SYSRGT DMOCAR(MIN=0 MAX=255) "
    "NMLCAR(MIN=0 MAX=255) DMOLIN(MIN=2 MAX=255) NMLLIN(MIN=2 MAX=255) "
    "ENBLTIM(ALT=NO ALT=YES MULTICHOICE) DMOTIM(MIN=60 MAX=30000) "
    "LOGGING(ALT=NO ALT=YES MULTICHOICE) GAKEY DONE(ALT=SAVE ALT=QUIT ALT=EDIT MULTICHOICE)";

// Form 302 uses these same fields.
inline constexpr const char* FORM_SPEC_COLOURS =
    "HDL" MURM_COLOUR_ALTS " TLKHDL" MURM_COLOUR_ALTS " TLKMSG" MURM_COLOUR_ALTS
    " PRIHDL" MURM_COLOUR_ALTS " PRIMSG" MURM_COLOUR_ALTS " SYSHDR" MURM_COLOUR_ALTS
    " SYSMSG" MURM_COLOUR_ALTS " BULHDR" MURM_COLOUR_ALTS " BULMSG" MURM_COLOUR_ALTS
    " WATHDL" MURM_COLOUR_ALTS " WATMSG" MURM_COLOUR_ALTS " ACTHDR" MURM_COLOUR_ALTS
    " ACTMSG" MURM_COLOUR_ALTS " YOURS" MURM_COLOUR_ALTS " THEIRS" MURM_COLOUR_ALTS
    " " MURM_DONE_SEQ;

// Form 301 uses these same fields.
inline constexpr const char* FORM_SPEC_PREFS =
    "DBLSPC" MURM_ON_OFF " BEEPPR" MURM_ON_OFF " OKCHAT" MURM_ON_OFF " ECHOON" MURM_ON_OFF
    " LINNUM" MURM_ON_OFF " EXTCLR" MURM_ON_OFF " ACTION" MURM_ON_OFF " LONLOF" MURM_ON_OFF
    " LGNCHN ENTCMD PROMPT HELLO(MIN=1) BYEBYE(MIN=1) " MURM_DONE_SEQ;

inline constexpr const char* FORM_SPEC_ACTION =
    "NAME(MIN=3 NOSPACES) KEY TARG(MIN=1) RESP(MIN=1) TARGNO(MIN=1) RESPNO(MIN=1) " MURM_DONE_SEQ;

inline constexpr const char* FORM_SPEC_BOARD =
    "BNAME(MIN=1 NOSPACES) BTOP BKEY BMOD BMAX(MIN=10 MAX=899) " MURM_DONE_SEQ;

inline constexpr const char* FORM_SPEC_CHANNEL = "PNAME(MIN=1 NOSPACES) PTOP PKEY " MURM_DONE_SEQ;

inline constexpr const char* FORM_SPEC_DIRTY_WORDS = "ND D0 D1 D2 D3 D4 D5 D6 D7 D8 D9 " MURM_DONE_SEQ;

#undef MURM_COLOUR_ALTS
#undef MURM_ON_OFF
#undef MURM_DONE_SEQ
