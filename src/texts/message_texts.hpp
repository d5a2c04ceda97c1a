#pragma once
// Every text a run shows, on the command line and on the page alike, and
// the one way they are given their values. Below every other part: the
// parts that identify files take their refusals from here.

#include <string>

namespace zrvn {

// Standard output.
inline constexpr char kUsageTitle[] = "\n\nZorvane %s\n";
inline constexpr char kUsage[] =
    "---------------\n\n"
    "Usage: zrvn.exe <filename>\n";
inline constexpr char kInputFileLine[] = "\n\nInput file: %s\n";
inline constexpr char kOutputFileLine[] = "Output file: %s\n";
inline constexpr char kTooManyChannels[] = "Too many channels, converting 4 of %d.\n";
inline constexpr char kNotAModule[] = "%s is not a MOD module.\n";
inline constexpr char kCantOpenModule[] = "Can't open file %s\n";
inline constexpr char kCantOpenImage[] = "Unable to open %s for writing.\n";
inline constexpr char kImageIsModule[] = "Unable to open %s for writing: it is the input file.\n";
inline constexpr char kNoTuningData[] = "Couldn't find tuning data in %s";
inline constexpr char kNoPositionData[] = "Couldn't find Position data in %s";
inline constexpr char kNoPatternData[] = "Couldn't find Pattern data in %s";
inline constexpr char kCantReadModule[] = "Couldn't read %s\n";
inline constexpr char kCantWriteImage[] = "Unable to write %s.\n";
// The image's channel patterns, in hex and in decimal.
inline constexpr char kClippingWarning[] = "Too many patterns, clipping at $%X (%d).\n";
inline constexpr char kPatternsCreated[] = "\nPatterns created: %d\n";

// Standard error.
// The module's patterns from the image's count up, which the image holds.
inline constexpr char kPatternsLeftOut[] =
    "zrvn: %s: left out, patterns %d to %d: the image holds %d\n";
inline constexpr char kOnePatternLeftOut[] = "zrvn: %s: left out, pattern %d: the image holds %d\n";
// The same of song positions, where each is an image's pattern.
inline constexpr char kPositionsLeftOut[] =
    "zrvn: %s: left out, positions %d to %d: the image holds %d\n";
inline constexpr char kOnePositionLeftOut[] =
    "zrvn: %s: left out, position %d: the image holds %d\n";
inline constexpr char kSongOrderNotKept[] =
    "zrvn: %s: not kept, the song order (%d positions): the image plays patterns 0 to %d in turn\n";
inline constexpr char kNotesLeftOut[] =
    "zrvn: %s: left out, notes outside the image's three octaves: %d\n";
// ChipTracker's notes, moved as its player moves them.
inline constexpr char kNotesMoved[] = "zrvn: %s: moved into the image's three octaves: %d\n";
inline constexpr char kEffectsLeftOut[] = "zrvn: %s: left out, cells with effects: %d\n";
inline constexpr char kOtherChannelsLeftOut[] =
    "zrvn: %s: left out, notes in channels 5 to %d: %d\n";
inline constexpr char kCutShort[] = "zrvn: %s: cut short at byte %d: no notes after it\n";
inline constexpr char kReason[] = "zrvn: %s: %s\n";
// A missing module, and the file beside it that the argument may have meant.
inline constexpr char kMissingBesideAnother[] = "zrvn: %s: %s (there is %s)\n";
inline constexpr char kUnpackedFrom[] = "zrvn: %s: unpacked from %s\n";
// Another tracker's module, read as that tracker's.
inline constexpr char kReadAs[] = "zrvn: %s: read as %s\n";
inline constexpr char kDotInDirectory[] =
    "zrvn: %s: the last dot is in a directory's name, so the image is %s\n";
// An Amiga module's name, mod.NAME: every such module's image is mod.sav.
inline constexpr char kAmigaModuleName[] =
    "zrvn: %s: the image is %s, as for every module named mod.NAME\n";

// What a refused file is, after "zrvn: NAME: ": another format's file, by
// its magic.
inline constexpr char kIsXm[] = "an XM module (Extended Module)";
inline constexpr char kIsS3m[] = "an S3M module (Scream Tracker 3)";
inline constexpr char kIsIt[] = "an IT module (Impulse Tracker)";
inline constexpr char kIsMtm[] = "an MTM module (MultiTracker)";
inline constexpr char kIsMed[] = "a MED module (OctaMED)";
inline constexpr char kIsOktalyzer[] = "an Oktalyzer module";
inline constexpr char kIsUlt[] = "a ULT module (UltraTracker)";
inline constexpr char kIsFar[] = "a FAR module (Farandole Composer)";
inline constexpr char kIsPtm[] = "a PTM module (PolyTracker)";
inline constexpr char kIsDigiBoosterPro[] = "a DigiBooster Pro module";
inline constexpr char kIsDigiBooster[] = "a DigiBooster module";
inline constexpr char kIsZip[] = "a zip archive";
inline constexpr char kIsGzip[] = "a gzip file";
inline constexpr char kIsRiff[] = "a RIFF file (WAV or other)";
inline constexpr char kIsMo3[] = "an MO3 module (compressed)";
inline constexpr char kIsRar[] = "a RAR archive";
inline constexpr char kIs7Zip[] = "a 7-Zip archive";
inline constexpr char kIsXz[] = "an xz file";
inline constexpr char kIsIff[] = "an IFF file";
inline constexpr char kIsOgg[] = "Ogg audio";
inline constexpr char kIsMp3[] = "MP3 audio (ID3 tag)";
inline constexpr char kIsFlac[] = "FLAC audio";
inline constexpr char kIsMidi[] = "a MIDI file";
inline constexpr char kIsPng[] = "a PNG image";
inline constexpr char kIsPdf[] = "a PDF document";
// Another tracker's module, or a file no MOD module is, by the rules.
inline constexpr char kIsUnicTracker[] = "a UNIC Tracker module";
inline constexpr char kIsNoiseRunner[] = "a NoiseRunner module";
inline constexpr char kIsIceTracker[] = "a Soundtracker 2.6 or Ice Tracker module";
// MODs packed into formats of their own, in the format table's order.
inline constexpr char kIsAc1dPacker[] = "a module packed with AC1D Packer";
inline constexpr char kIsFuchsTracker[] = "a Fuchs Tracker module";
inline constexpr char kIsFcmPacker[] = "a module packed with FC-M Packer";
inline constexpr char kIsFuzzacPacker[] = "a module packed with Fuzzac Packer";
inline constexpr char kIsHornetPacker[] = "a module packed with Hornet Packer";
inline constexpr char kIsKefrensSoundMachine[] = "a Kefrens Sound Machine module";
inline constexpr char kIsModuleProtector[] = "a module packed with Module Protector";
inline constexpr char kIsNovotradePacker[] = "a module packed with Novotrade Packer";
inline constexpr char kIsPromizer18a[] = "a module packed with Promizer 1.8a";
inline constexpr char kIsPromizer10c[] = "a module packed with Promizer 1.0c";
inline constexpr char kIsProRunner1[] = "a module packed with ProRunner 1.0";
inline constexpr char kIsProRunner2[] = "a module packed with ProRunner 2.0";
inline constexpr char kIsPhaPacker[] = "a module packed with Pha Packer";
inline constexpr char kIsWantonPacker[] = "a module packed with Wanton Packer";
inline constexpr char kIsTrackerPacker3[] = "a module packed with Tracker Packer 3";
inline constexpr char kIsTrackerPacker2[] = "a module packed with Tracker Packer 2";
inline constexpr char kIsTrackerPacker1[] = "a module packed with Tracker Packer 1";
inline constexpr char kIsSkytPacker[] = "a module packed with SKYT Packer";
inline constexpr char kIsXannPacker[] = "a module packed with XANN Packer";
inline constexpr char kIsDigitalIllusions[] = "a module packed with Digital Illusions";
inline constexpr char kIsEurekaPacker[] = "a module packed with Eureka Packer";
inline constexpr char kIsThePlayer4[] = "a module packed with The Player 4.x";
inline constexpr char kIsProPacker21[] = "a module packed with ProPacker 2.1";
inline constexpr char kIsProPacker30[] = "a module packed with ProPacker 3.0";
inline constexpr char kIsProPacker10[] = "a module packed with ProPacker 1.0";
inline constexpr char kIsThePlayer50a[] = "a module packed with The Player 5.0a";
inline constexpr char kIsThePlayer60a[] = "a module packed with The Player 6.0a";
inline constexpr char kIsThePlayer61a[] = "a module packed with The Player 6.1a";
inline constexpr char kIsNoisePacker2[] = "a module packed with NoisePacker 2";
inline constexpr char kIsNoisePacker1[] = "a module packed with NoisePacker 1";
inline constexpr char kIsNoisePacker3[] = "a module packed with NoisePacker 3";
inline constexpr char kIsZenPacker[] = "a module packed with Zen Packer";
inline constexpr char kIsUnicTracker2[] = "a UNIC Tracker 2 module";
inline constexpr char kIsHeatseeker[] = "a module packed with Heatseeker mc1.0";
inline constexpr char kIsTheDarkDemon[] = "a module packed with The Dark Demon";
inline constexpr char kIsStartrekkerPacker[] = "a module packed with Startrekker Packer";
inline constexpr char kIsGameMusicCreator[] = "a Game Music Creator module";
inline constexpr char kIsTitanicsPlayer[] = "a Titanics Player module";
inline constexpr char kIsChipTracker[] = "a ChipTracker module";
inline constexpr char kIsImagesMusicSystem[] = "an Images Music System module";
inline constexpr char kHasNoModSampleHeaders[] =
    "no MOD signature, and sample headers no MOD module has";
inline constexpr char kIsWrapperWithoutModule[] = "a ProTracker 3.6 IFF file with no module in it";
// A packed file, the packer's name for %s.
inline constexpr char kIsPacked[] = "packed with %s";
inline constexpr char kIsPackedTwice[] = "packed twice";
inline constexpr char kIsDamaged[] = "packed with %s, and the packed data is damaged";
// A MOD packed into a format of its own whose rebuild finds it damaged.
inline constexpr char kIsDamagedPackedModule[] = "%s, and its packed data is damaged";
// The method's four characters, those not printable as '?'.
inline constexpr char kIsUnreadXpkMethod[] = "packed with XPK (method %s), which is not read";

// Why a conversion on the page that ran out of memory failed, in the words
// of the system the command line runs on (glibc's text for ENOMEM), which
// the page's own C library words otherwise.
inline constexpr char kNoMemory[] = "Cannot allocate memory";
// Why a name too long for the page cannot be opened, in the same words
// (glibc's text for ENAMETOOLONG).
inline constexpr char kNameTooLong[] = "File name too long";

// The packers' names, and the method too where the packer has several.
inline constexpr char kPowerPacker[] = "PowerPacker";
inline constexpr char kXpk[] = "XPK";
inline constexpr char kXpkSqsh[] = "XPK SQSH";
inline constexpr char kMmcmp[] = "MMCMP";

// A text with its values, as printf writes it: names (%s) and counts (%d,
// or %X in hex);
// "%%" is a percent sign.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
format_message(const char* text, ...);

}  // namespace zrvn
