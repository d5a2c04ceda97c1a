#include "conversion_run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "image_file.hpp"
#include "module_format.hpp"
#include "module_reader.hpp"
#include "pattern_conversion.hpp"
#include "zrvn_version.hpp"

namespace zrvn {

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = -1;

constexpr const char* kUsageTitle = "\n\nZorvane %s\n";
constexpr const char* kUsage =
    "---------------\n\n"
    "Usage: zrvn.exe <filename>\n";
constexpr const char* kInputFileLine = "\n\nInput file: %s\n";
constexpr const char* kOutputFileLine = "Output file: %s\n";
constexpr const char* kTooManyChannels = "Too many channels, converting 4 of %d.\n";
constexpr const char* kNotAModule = "%s is not a MOD module.\n";
constexpr const char* kCantOpenModule = "Can't open file %s\n";
constexpr const char* kCantOpenImage = "Unable to open %s for writing.\n";
constexpr const char* kImageIsModule = "Unable to open %s for writing: it is the input file.\n";
constexpr const char* kNoTuningData = "Couldn't find tuning data in %s";
constexpr const char* kNoPositionData = "Couldn't find Position data in %s";
constexpr const char* kNoPatternData = "Couldn't find Pattern data in %s";
constexpr const char* kCantReadModule = "Couldn't read %s\n";
constexpr const char* kCantWriteImage = "Unable to write %s.\n";
constexpr const char* kClippingWarning = "Too many patterns, clipping at $34 (52).\n";
constexpr const char* kPatternsCreated = "\nPatterns created: %d\n";

// Standard error: what the image does not hold, and why a run failed.
constexpr const char* kPatternsLeftOut =
    "zrvn: %s: left out, patterns 13 to %d: the image holds 13\n";
constexpr const char* kSongOrderNotKept =
    "zrvn: %s: not kept, the song order (%d positions): the image plays patterns 0 to %d in turn\n";
constexpr const char* kNotesLeftOut =
    "zrvn: %s: left out, notes outside the image's three octaves: %d\n";
constexpr const char* kEffectsLeftOut = "zrvn: %s: left out, cells with effects: %d\n";
constexpr const char* kSystemReason = "zrvn: %s: %s\n";

constexpr const char* kModuleExtension = ".mod";
constexpr const char* kImageExtension = "sav";

// Closes its stream when the run leaves by any path.
class OwnedFile {
public:
    explicit OwnedFile(std::FILE* file) : file_(file) {}
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;
    ~OwnedFile() { close(); }

    [[nodiscard]] std::FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }

    void close() {
        if (file_ != nullptr) {
            std::fclose(file_);
            file_ = nullptr;
        }
    }

private:
    std::FILE* file_ = nullptr;
};

int fail(const char* message, const std::string& name) {
    std::printf(message, name.c_str());
    return kFailure;
}

// A line on standard error, after everything standard output holds so far,
// so that the two stay in order where they go to one place.
template <typename... Values>
void tell(const char* line, const Values&... values) {
    std::fflush(stdout);
    std::fprintf(stderr, line, values...);
}

// The system's text for errno, taken right after the call that failed. A
// stream that fails without saying why counts as an I/O error.
std::string system_reason() {
    return std::strerror(errno != 0 ? errno : EIO);
}

int fail_for_system(const char* message, const std::string& name, const std::string& reason) {
    fail(message, name);
    tell(kSystemReason, name.c_str(), reason.c_str());
    return kFailure;
}

// Opening a directory for reading succeeds on POSIX systems and every read
// then fails, which would pass for an empty module.
bool is_directory(std::FILE* file) {
    struct stat status {};
    return fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode);
}

bool place(std::FILE* module, std::int64_t offset) {
    errno = 0;
    if (offset > std::numeric_limits<long>::max()) {
        errno = EOVERFLOW;
        return false;
    }
    return std::fseek(module, static_cast<long>(offset), SEEK_SET) == 0;
}

// The size of a regular file, -1 for anything else: the 8-channel M.K. rule
// needs it, and a pipe has none.
std::int64_t file_size_of(std::FILE* file) {
#if defined(_WIN32)
    struct _stat64 status {};
    const bool known = _fstat64(_fileno(file), &status) == 0 && (status.st_mode & _S_IFREG) != 0;
#else
    struct stat status {};
    const bool known = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
#endif
    return known ? static_cast<std::int64_t>(status.st_size) : -1;
}

// errno right after a read that failed, before another call can change it;
// 0 when the stream met no error.
int read_error_of(std::FILE* module) {
    return std::ferror(module) != 0 ? (errno != 0 ? errno : EIO) : 0;
}

// The module stream as identification reads it. A stream that cannot be
// placed (a pipe) gives nothing and is read as a standard module; the
// placings that follow fail on it. The first read error is kept.
struct StreamReading {
    std::FILE* module;
    int error = 0;
};

std::size_t read_stream(void* file, std::int64_t offset, std::uint8_t* into, std::size_t count) {
    auto* reading = static_cast<StreamReading*>(file);
    if (!place(reading->module, offset)) {
        return 0;
    }
    const std::size_t got = std::fread(into, 1, count, reading->module);
    if (reading->error == 0) {
        reading->error = read_error_of(reading->module);
    }
    return got;
}

// The module in memory: its head and, read on after it, as much as the
// conversion needs or the file holds. Not cleared: only the bytes read are
// looked at.
class ModuleInMemory {
public:
    ModuleInMemory(const ModuleHead& head, std::size_t needed)
        : capacity_(std::max(needed, head.size)),
          bytes_(new std::uint8_t[capacity_]),  // NOLINT(modernize-make-unique): not cleared
          size_(head.size) {
        std::copy_n(head.bytes.begin(), head.size, bytes_.get());
    }

    // Reads on from the stream's place until full or the file ends; the
    // errno of a read that failed, or 0.
    int read_rest(std::FILE* module) {
        errno = 0;
        size_ += std::fread(bytes_.get() + size_, 1, capacity_ - size_, module);
        return read_error_of(module);
    }

    [[nodiscard]] ModuleBytes view() const { return ModuleBytes{bytes_.get(), size_}; }
    [[nodiscard]] bool full() const { return size_ == capacity_; }

private:
    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_;
};

// What the player will not get, one line for each kind of loss.
void tell_losses(const Conversion& conversion, const std::string& name) {
    const char* module = name.c_str();
    const HighestPattern& highest = conversion.highest;
    if (highest.clipped) {
        tell(kPatternsLeftOut, module, highest.named);
    }
    if (conversion.song.length != 0 && !conversion.song.plays_patterns_in_turn) {
        tell(kSongOrderNotKept, module, conversion.song.length, highest.pattern);
    }
    if (conversion.losses.notes_outside_octaves != 0) {
        tell(kNotesLeftOut, module, conversion.losses.notes_outside_octaves);
    }
    if (conversion.losses.cells_with_effects != 0) {
        tell(kEffectsLeftOut, module, conversion.losses.cells_with_effects);
    }
}

// Steps after both files are open. The module is placed at its finetune
// byte, its order table and its pattern data, as a reader of the file would
// be, and read on only as far as the conversion needs; the image is built
// in memory and goes to disk only once it is complete.
int convert(OwnedFile& module_file, const ModuleHead& head, ImageFile& image_file,
            const ModuleLayout& layout, const FileNames& names) {
    std::FILE* module = module_file.get();
    const long start = layout.module_offset;
    if (!place(module, start + kFinetuneOffset)) {
        return fail_for_system(kNoTuningData, names.input, system_reason());
    }
    if (!place(module, start + layout.order_table_offset)) {
        return fail_for_system(kNoPositionData, names.input, system_reason());
    }
    // The order table lies in the head, which is read already.
    const HighestPattern highest = find_highest_pattern(head.view(), layout);
    if (highest.clipped) {
        std::fputs(kClippingWarning, stdout);
    }
    if (!place(module, start + layout.pattern_data_offset)) {
        return fail_for_system(kNoPatternData, names.input, system_reason());
    }
    ModuleInMemory bytes(head,
                         static_cast<std::size_t>(module_bytes_needed(layout, highest.pattern)));
    // A head cut short by the end of the file has nothing after it.
    if (head.size == head.bytes.size() && !bytes.full()) {
        if (layout.pattern_data_offset != kIdentificationSize &&
            !place(module, start + kIdentificationSize)) {
            return fail_for_system(kNoPatternData, names.input, system_reason());
        }
        const int error = bytes.read_rest(module);
        if (error != 0) {
            return fail_for_system(kCantReadModule, names.input, std::strerror(error));
        }
    }
    module_file.close();
    const Conversion conversion = convert_module(bytes.view(), layout);
    if (!image_file.commit(conversion.image.bytes.data(), conversion.image.bytes.size())) {
        return fail_for_system(kCantWriteImage, names.output, image_file.reason());
    }
    tell_losses(conversion, names.input);
    std::printf(kPatternsCreated, kImageChannels * conversion.highest.pattern + kImageChannels);
    return kSuccess;
}

}  // namespace

FileNames derive_file_names(const std::string& argument) {
    const std::string::size_type last_dot = argument.rfind('.');
    if (last_dot == std::string::npos) {
        return FileNames{argument + kModuleExtension, argument + "." + kImageExtension};
    }
    return FileNames{argument, argument.substr(0, last_dot + 1) + kImageExtension};
}

int run_conversion(int argument_count, const char* const* arguments, FileOpener open_module) {
    if (argument_count != 1) {
        std::printf(kUsageTitle, kVersion);
        std::fputs(kUsage, stdout);
        return kFailure;
    }
    const FileNames names = derive_file_names(arguments[0]);
    std::printf(kInputFileLine, names.input.c_str());
    std::printf(kOutputFileLine, names.output.c_str());
    // Opening a pipe waits for its other end: the names must be on the
    // console before, also when it is a pipe itself.
    std::fflush(stdout);

    // Declared in this order so that every exit closes the module first.
    ImageFile image_file;
    errno = 0;
    OwnedFile module(open_module(names.input.c_str(), "rb"));
    if (!module) {
        return fail_for_system(kCantOpenModule, names.input, system_reason());
    }
    if (is_directory(module.get())) {
        return fail_for_system(kCantOpenModule, names.input, std::strerror(EISDIR));
    }
    if (designates_same_file(module.get(), names.output)) {
        return fail(kImageIsModule, names.output);
    }
    ModuleHead head;
    StreamReading reading{module.get()};
    const ModuleIdentity identity =
        identify_file(FileSource{read_stream, &reading, file_size_of(module.get())}, head);
    // The end of the file is no error; a failed read is.
    if (std::ferror(module.get()) != 0) {
        return fail_for_system(kCantReadModule, names.input,
                               std::strerror(reading.error != 0 ? reading.error : EIO));
    }
    if (identity.kind == ModuleKind::foreign) {
        return fail(kNotAModule, names.input);
    }
    if (identity.layout.channels > kImageChannels) {
        std::printf(kTooManyChannels, identity.layout.channels);
        std::fflush(stdout);
    }
    if (!image_file.open(names.output)) {
        return fail_for_system(kCantOpenImage, names.output, image_file.reason());
    }
    return convert(module, head, image_file, identity.layout, names);
}

}  // namespace zrvn
