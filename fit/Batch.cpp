#include "fit/Batch.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "base/ThreadTeam.h"
#include "models/ModelSet.h"

namespace zelvor::fit {
namespace {

BatchFailure FromCurveError(const curves::CurveError& e) {
  using K = curves::CurveError::Kind;
  BatchFailure f;
  f.kind = e.kind() == K::Format ? BatchFailure::Kind::Format
           : e.kind() == K::OutOfMemory ? BatchFailure::Kind::Memory
                                        : BatchFailure::Kind::Read;
  f.detail = e.detail();
  f.line = e.line();
  return f;
}

// Runs `fit` on each curve, `share.curvesAtOnce` at a time, catching each
// curve's failure into its entry.
template <class Result, class Fit>
std::vector<BatchEntry<Result>> Each(size_t count, const CurveSource& curve, const std::atomic<bool>* cancel,
                                     unsigned curvesAtOnce, std::atomic<int32_t>* done, const Fit& fit) {
  std::vector<BatchEntry<Result>> out(count);
  const auto one = [&](size_t k) {
    if (Cancelled(cancel)) return;
    BatchEntry<Result>& entry = out[k];
    try {
      entry.result = fit(curve(k));
    } catch (const curves::CurveError& e) {
      entry.failure = FromCurveError(e);
    } catch (const ModelFitError& e) {
      entry.failure = BatchFailure{BatchFailure::Kind::Request, e.what(), 0};
    } catch (const std::bad_alloc&) {
      entry.failure = BatchFailure{BatchFailure::Kind::Memory, "out of memory", 0};
    } catch (const std::exception& e) {
      // The model has no value anywhere under these bounds (runtime_error),
      // or the engine refused the problem made of this curve.
      entry.failure = BatchFailure{BatchFailure::Kind::Model, e.what(), 0};
    }
    // A cancelled fit ends with neither: the entry says it never finished.
    if (done != nullptr) done->fetch_add(1, std::memory_order_relaxed);
  };
  if (curvesAtOnce <= 1 || count <= 1) {
    for (size_t k = 0; k < count; ++k) one(k);
  } else {
    ThreadTeam team(curvesAtOnce);
    team.Run(count, one);
  }
  return out;
}

}  // namespace

BatchShare ShareThreads(size_t curves, unsigned threads, unsigned fitsAtOnce) {
  const size_t total = threads != 0 ? threads : UsableCores();
  const size_t fits = std::max(1u, fitsAtOnce);
  BatchShare s;
  s.curvesAtOnce = static_cast<unsigned>(std::clamp<size_t>(total / fits, 1, std::max<size_t>(curves, 1)));
  s.threadsPerFit = static_cast<unsigned>(std::max<size_t>(1, total / (s.curvesAtOnce * fits)));
  return s;
}

std::vector<BatchEntry<ModelFitResult>> FitEach(size_t count, const CurveSource& curve,
                                                const ModelFitRequest& request, std::atomic<int32_t>* done) {
  const BatchShare share = ShareThreads(count, request.engine.threads, 1);
  ModelFitRequest each = request;
  each.engine.threads = share.threadsPerFit;
  return Each<ModelFitResult>(count, curve, request.engine.cancel, share.curvesAtOnce, done,
                              [&each](const curves::MeasuredCurve& c) { return FitNamedModel(c, each); });
}

std::vector<BatchEntry<std::vector<ModelFitResult>>> CompareEach(size_t count, const CurveSource& curve,
                                                                 const CompareRequest& request,
                                                                 std::atomic<int32_t>* done) {
  // CompareModels runs its fits side by side, but the reference models' end
  // in a small part of the theory's time: for most of a comparison two or
  // three of the theory's fits run at once (two after the first).
  unsigned theory = 0;
  for (const ModelFitRequest& r : ComparedRequests(request)) theory += models::FindModel(r.model) == nullptr;
  const BatchShare share = ShareThreads(count, request.engine.threads, std::max(1u, theory - 1));
  CompareRequest each = request;
  each.engine.threads = share.threadsPerFit;
  return Each<std::vector<ModelFitResult>>(count, curve, request.engine.cancel, share.curvesAtOnce, done,
                                           [&each](const curves::MeasuredCurve& c) { return CompareModels(c, each); });
}

}  // namespace zelvor::fit
