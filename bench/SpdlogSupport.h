// SpdlogSupport.h: spdlog set up as the peer of the library's output call.
//
// spdlog's thread-safe basic file sink, the file truncated at the start, the library's
// line layout as its pattern (month, day, time with milliseconds, level, the prefix in
// brackets, the message, CR LF) and a flush after every line, so that each line is one
// write(2) on a file kept open and has reached the file when the call returns, as the
// library's line has.
#pragma once

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace veskbench {

// The logger "Pump" writing to strPath; nullptr, with the reason in strError, when the file
// cannot be opened. The caller drops it (spdlog::drop("Pump")) when done.
inline std::shared_ptr<spdlog::logger> MakeSpdlogFileLogger(const std::string& strPath,
                                                            std::string& strError) {
    std::shared_ptr<spdlog::logger> logger;
    try {
        logger = spdlog::basic_logger_mt("Pump", strPath, true);
    } catch (const spdlog::spdlog_ex& e) {
        strError = e.what();
        return nullptr;
    }
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%b %d %H:%M:%S.%e\t%l\t[%n] %v", spdlog::pattern_time_type::local, "\r\n"));
    logger->flush_on(spdlog::level::trace);
    return logger;
}

}  // namespace veskbench
