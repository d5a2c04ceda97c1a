#include "cli/conversion_run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "cli/image_file.hpp"
#include "cli/standard_streams.hpp"
#include "cli/system_names.hpp"
#include "convert/conversion_steps.hpp"
#include "formats/identification.hpp"
#include "formats/module_conversion.hpp"
#include "tell/messages.hpp"
#include "unpack/unpacking.hpp"
#include "zrvn_version.hpp"

namespace zrvn {

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = -1;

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

// The command line's messages. A line on standard error comes after
// everything standard output holds so far, so that the two stay in order
// where they go to one place; there, it starts a line of its own after text
// that did not end one ("Couldn't find tuning data in NAME" has no newline),
// while standard output keeps its bytes.
class StandardSink final : public MessageSink {
public:
    void output(const std::string& text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (!text.empty()) {
            output_ends_a_line_ = text.back() == '\n';
        }
    }
    void error(const std::string& text) override {
        std::fflush(stdout);
        if (!output_ends_a_line_ && standard_streams_share_a_file()) {
            std::fputc('\n', stderr);
        }
        // Every line ends its own: the shared console is at a line's start.
        output_ends_a_line_ = true;
        if (holds_control_characters(text)) {
            write_error(shown_on_console(text));
        } else {
            write_error(text);
        }
    }

private:
    static void write_error(const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
    }

    bool output_ends_a_line_ = true;
};

int fail(MessageSink& sink, const char* message, const std::string& name) {
    sink.output(format_message(message, name.c_str()));
    return kFailure;
}

// The system's text for errno, taken right after the call that failed. A
// stream that fails without saying why counts as an I/O error.
std::string system_reason() {
    return std::strerror(errno != 0 ? errno : EIO);
}

int fail_for_system(MessageSink& sink, const char* message, const std::string& name,
                    const std::string& reason) {
    tell_failure(sink, message, name, reason);
    return kFailure;
}

// The file a missing module's argument may have meant, named as the
// argument names it, or empty: the name made by appending ".mod" with the
// extension in other letters, or else the argument itself; a name whose last
// dot is a directory's, with ".mod" appended.
std::string file_meant(const FileNames& names, const std::string& argument) {
    if (names.extension_added) {
        const std::string other =
            name_differing_in_extension_case(names.input, sizeof kModuleExtension - 1);
        return !other.empty() || !names_a_file(argument) ? other : argument;
    }
    const std::string with_extension = names.input + kModuleExtension;
    return names.dot_in_directory && names_a_file(with_extension) ? with_extension : std::string();
}

int fail_to_open_module(MessageSink& sink, const FileNames& names, const std::string& argument) {
    const int error = errno != 0 ? errno : EIO;
    const std::string meant = error == ENOENT ? file_meant(names, argument) : std::string();
    if (meant.empty()) {
        return fail_for_system(sink, kCantOpenModule, names.input, std::strerror(error));
    }
    fail(sink, kCantOpenModule, names.input);
    sink.error(format_message(kMissingBesideAnother, names.input.c_str(), std::strerror(error),
                              meant.c_str()));
    return kFailure;
}

// Opening a directory for reading succeeds on POSIX systems and every read
// then fails, which would pass for an empty module.
bool is_directory(std::FILE* file) {
    struct stat status {};
    return fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode);
}

// Places a stream anywhere a 64-bit offset reaches, also where `long` is
// 32 bits (Windows).
bool seek_to(std::FILE* stream, FileOffset offset) {
    errno = 0;
#if defined(_WIN32)
    return _fseeki64(stream, offset, SEEK_SET) == 0;
#else
    return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// The size of a regular file, -1 for anything else: rules that count on the
// module's size need it, and a pipe has none.
FileOffset file_size_of(std::FILE* file) {
#if defined(_WIN32)
    struct _stat64 status {};
    const bool known = _fstat64(_fileno(file), &status) == 0 && (status.st_mode & _S_IFREG) != 0;
#else
    struct stat status {};
    const bool known = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
#endif
    return known ? static_cast<FileOffset>(status.st_size) : -1;
}

// The module's file as identification and the conversion read it: every
// byte read once, into one buffer that grows as far as they ask from where
// a read starts, the start of the file or of a module far into it. A read
// that does not start among the bytes held (the next chunk header of a
// wrapper) starts the buffer anew there: the bytes between are never read,
// and a walk over many chunks holds one header at a time. A stream that
// cannot be placed (a pipe) gives nothing and reads as an empty file; the
// placings that follow fail on it. The first read error is kept.
class StreamSource final : public FileSource {
public:
    explicit StreamSource(std::FILE* stream) : stream_(stream), size_(file_size_of(stream)) {
        if (size_ == 0) {
            learn_size();
        }
    }

    ModuleBytes read(FileOffset offset, std::size_t count) override {
        if (offset < base_ || offset - base_ > static_cast<FileOffset>(held_) ||
            (offset - base_ == static_cast<FileOffset>(held_) && held_ != 0)) {
            start_at(offset);
        }
        FileOffset end = offset + static_cast<FileOffset>(count);
        if (size_ >= 0) {
            end = std::min(end, std::max(size_, offset));
        }
        if (end > base_ + static_cast<FileOffset>(held_) && !ended_) {
            read_on(static_cast<std::size_t>(end - base_));
        }
        const auto skipped = static_cast<std::size_t>(offset - base_);
        const std::size_t available = held_ > skipped ? held_ - skipped : 0;
        return ModuleBytes{buffer_.get() + skipped, std::min(count, available)};
    }

    [[nodiscard]] FileOffset size() const override { return size_; }

    // errno of the first read that failed, 0 when none did.
    [[nodiscard]] int error() const { return error_; }

private:
    // A file whose size says 0 may hold bytes all the same (/proc, /sys):
    // it is read to its end, and what it holds is its size, as for the same
    // bytes in a plain file. One that holds more than a packed file may
    // counts as a file of unknown size: no rule needs to know more.
    static constexpr std::size_t kMostUnstatedSize = kMostPackedSize + 1;
    static constexpr std::size_t kRoomAtOnce = std::size_t{1} << 20;

    void learn_size() {
        for (std::size_t wanted = 4096; !ended_ && held_ < kMostUnstatedSize; wanted *= 2) {
            read_on(std::min(wanted, kMostUnstatedSize));
        }
        size_ = ended_ ? static_cast<FileOffset>(held_) : -1;
    }

    void start_at(FileOffset offset) {
        base_ = offset;
        held_ = 0;
        ended_ = false;
    }

    // Reads on until `wanted` bytes from the base are held or the file ends.
    void read_on(std::size_t wanted) {
        if (wanted > capacity_) {
            std::size_t capacity = std::max(wanted, 2 * capacity_);
            // Room for the rest of a file of known size at once, up to a
            // bound: a packed format's rebuild reads the whole file after
            // identification read its head, and each doubling would copy
            // the bytes held again. Room is not reading: only the bytes
            // asked for are read, and pages never written are never used.
            if (size_ > base_) {
                capacity =
                    std::max(capacity, static_cast<std::size_t>(std::min<FileOffset>(
                                           size_ - base_, static_cast<FileOffset>(kRoomAtOnce))));
            }
            // Not cleared: only the bytes read are looked at.
            std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[capacity]);  // NOLINT
            std::copy_n(buffer_.get(), held_, grown.get());
            buffer_ = std::move(grown);
            capacity_ = capacity;
        }
        if (!seek_to(stream_, base_ + static_cast<FileOffset>(held_))) {
            // A stream that cannot be placed at all reads as empty; one that
            // refuses to go on after giving bytes has failed.
            if (read_any_ && error_ == 0) {
                error_ = errno != 0 ? errno : EIO;
            }
            ended_ = true;
            return;
        }
        errno = 0;
        const std::size_t got = std::fread(buffer_.get() + held_, 1, wanted - held_, stream_);
        if (std::ferror(stream_) != 0 && error_ == 0) {
            error_ = errno != 0 ? errno : EIO;
        }
        held_ += got;
        read_any_ = read_any_ || got != 0;
        ended_ = held_ < wanted;
    }

    std::FILE* stream_;
    FileOffset size_;
    FileOffset base_ = 0;  // the file offset of the buffer's first byte
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t held_ = 0;
    bool ended_ = false;  // the file ends, or cannot be read, where the bytes held do
    bool read_any_ = false;
    int error_ = 0;
};

// The failure message of the step under way, and the file it names: what
// the run tells when the step cannot get the memory it needs.
struct StepUnderWay {
    const char* failure;
    const std::string* name;
};

// The command line's files between the steps. The module is placed at its
// finetune byte, its order table and its pattern data, as a reader of the
// file would be: these placings are there for the messages that tell where
// a stream failed. The bytes come from the module file, which read most of
// them for identification, and only as far as the conversion needs. The
// image is built in memory and goes to disk only once it is complete.
class FileSteps final : public ConversionEdge {
public:
    FileSteps(MessageSink& sink, const FileNames& names, OwnedFile& module, StreamSource& source,
              ImageFile& image_file, StepUnderWay& step)
        : sink_(sink),
          names_(names),
          module_(module),
          source_(source),
          image_file_(image_file),
          step_(step) {}

    bool bytes_read() override {
        if (source_.error() == 0) {
            return true;
        }
        fail_for_system(sink_, kCantReadModule, names_.input, std::strerror(source_.error()));
        return false;
    }

    bool open_image() override {
        // Opening a pipe waits for its other end: what standard output holds
        // goes out before.
        std::fflush(stdout);
        step_ = StepUnderWay{kCantOpenImage, &names_.output};
        if (!image_file_.open(names_.output)) {
            fail_for_system(sink_, kCantOpenImage, names_.output, image_file_.reason());
            return false;
        }
        step_ = StepUnderWay{kCantReadModule, &names_.input};
        return true;
    }

    bool place(Placing placing, FileOffset offset) override {
        if (seek_to(module_.get(), offset)) {
            return true;
        }
        const char* failure = placing == Placing::tuning_data     ? kNoTuningData
                              : placing == Placing::position_data ? kNoPositionData
                                                                  : kNoPatternData;
        fail_for_system(sink_, failure, names_.input, system_reason());
        return false;
    }

    bool keep_image(const Conversion& conversion) override {
        module_.close();
        step_ = StepUnderWay{kCantWriteImage, &names_.output};
        if (!image_file_.commit(conversion.image.bytes.data(), conversion.image.bytes.size())) {
            fail_for_system(sink_, kCantWriteImage, names_.output, image_file_.reason());
            return false;
        }
        return true;
    }

private:
    MessageSink& sink_;
    const FileNames& names_;
    OwnedFile& module_;
    StreamSource& source_;
    ImageFile& image_file_;
    StepUnderWay& step_;
};

// The run once the names are told, each step recorded in `step` as it
// begins.
int open_and_convert(MessageSink& sink, const FileNames& names, const char* argument,
                     FileOpener open_module, StepUnderWay& step) {
    // Declared in this order so that every exit closes the module first.
    ImageFile image_file;
    errno = 0;
    OwnedFile module(open_module(names.input.c_str(), "rb"));
    if (!module) {
        return fail_to_open_module(sink, names, argument);
    }
    if (is_directory(module.get())) {
        return fail_for_system(sink, kCantOpenModule, names.input, std::strerror(EISDIR));
    }
    if (designates_same_file(module.get(), names.output)) {
        return fail(sink, kImageIsModule, names.output);
    }
    step = StepUnderWay{kCantReadModule, &names.input};
    StreamSource source(module.get());
    ModuleFile file(source);
    FileSteps steps(sink, names, module, source, image_file, step);
    return convert_file(sink, names.input, file, steps) == ConversionEnd::converted ? kSuccess
                                                                                    : kFailure;
}

}  // namespace

int run_conversion(int argument_count, const char* const* arguments, FileOpener open_module) {
    StandardSink sink;
    if (argument_count != 1) {
        sink.output(format_message(kUsageTitle, kVersion));
        sink.output(kUsage);
        return kFailure;
    }
    const FileNames names = derive_file_names(arguments[0]);
    tell_file_names(sink, names.input, names.output);
    // Opening a pipe waits for its other end: the names must be on the
    // console before, also when it is a pipe itself.
    std::fflush(stdout);
    if (names.dot_in_directory) {
        sink.notice(format_message(kDotInDirectory, arguments[0], names.output.c_str()));
    }
    StepUnderWay step{kCantOpenModule, &names.input};
    try {
        return open_and_convert(sink, names, arguments[0], open_module, step);
    } catch (const std::bad_alloc&) {
        // The step's files are closed, and what it created removed, by now.
        return fail_for_system(sink, step.failure, *step.name, std::strerror(ENOMEM));
    }
}

}  // namespace zrvn
