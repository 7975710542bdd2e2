/*
 * Raises glog's process-wide threshold so that just fatal messages get through.
 */
#include "fit/SolverLog.h"

#include <glog/logging.h>

namespace zelvor::fit {

void QuietSolverLog() { FLAGS_minloglevel = google::GLOG_FATAL; }

}  // namespace zelvor::fit
