#pragma once

namespace corvane::io {

/** The two chunked containers whose form size and sample chunk the readers check and mend. */
enum class PcmContainer { wav, aiff };

}  // namespace corvane::io
