/*
 * Runs a program's body and turns an escaping exception into status 1. The run is declared outside
 * the try block, so what the body noted before throwing is still there for the hint.
 */
#include "image_support/image_program.h"

#include <cstdio>
#include <exception>

#include "image_support/screen.h"
#include "platform/os/message_stream.h"
#include "platform/os/output_file.h"

namespace image_support {

int run_image_program(ProgramBody body, int argc, char** argv, const platform::ProgramHelp* help) {
    platform::ensure_standard_descriptors();
    if (help != nullptr && platform::answer_help_or_version(argc, argv, *help)) {
        return 0;
    }
    ImageRun run;
    try {
        return body(argc, argv, run);
    } catch (const ImageFailure& failure) {
        const char* message = refusal_message(failure.what);
        std::FILE* messages = platform::message_stream();
        std::fputs(message != nullptr ? message : "Error\n", messages);
        std::fputs("\n", messages);
        // Flushed before the hint, so the two keep their order when both streams share a terminal.
        std::fflush(messages);
        explain_refusal(run, failure.what);
        return 1;
    } catch (const std::exception& e) {
        // Only fatal resets the mode before throwing; other exceptions may arrive with graphics
        // still on.
        set_text_mode();
        std::fflush(platform::message_stream());
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
}

}  // namespace image_support
