#pragma once
// The steps of a conversion in their order, with the messages between them,
// for the command line and the page alike: the file identified, refused or
// read, the module placed where a reader of it would be, its highest
// pattern, the image made and kept, and what it lost told. Each edge gives
// only what it does with files between the steps.

#include <string>

#include "formats/identification.hpp"
#include "formats/module_conversion.hpp"
#include "tell/messages.hpp"

namespace zrvn {

// Where a reader of the module places it, each with the failure it tells
// when the stream cannot be placed there.
enum class Placing { tuning_data, position_data, pattern_data };

// What an edge does with its files between the steps. Each returns false to
// end the conversion there, having told why (or, on the page, to read more
// of the file first).
class ConversionEdge {
public:
    ConversionEdge() = default;
    ConversionEdge(const ConversionEdge&) = delete;
    ConversionEdge& operator=(const ConversionEdge&) = delete;

    // The bytes asked for so far are all there: the file's end is no
    // failure, a read that failed (or a range the page lacks) is.
    virtual bool bytes_read() = 0;
    // The image's file, before the module is placed.
    virtual bool open_image() = 0;
    // The module placed at `offset` of its file, for `placing`.
    virtual bool place(Placing placing, FileOffset offset) = 0;
    // The finished image, kept.
    virtual bool keep_image(const Conversion& conversion) = 0;

protected:
    ~ConversionEdge() = default;
};

enum class ConversionEnd {
    converted,  // the image is kept, and what it lost told
    refused,    // no module: told what the file is
    stopped,    // an edge's step ended it
};

// The conversion of the module `name`, whose file `file` reads, after its
// names are told.
ConversionEnd convert_file(MessageSink& sink, const std::string& name, ModuleFile& file,
                           ConversionEdge& edge);

}  // namespace zrvn
