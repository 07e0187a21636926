#pragma once
// A runner's schedule over HTTP: the five adapter interfaces of the Invocation and the one
// service object that serves them. Every call is one exchange, the read included.
#include <memory>
#include <optional>
#include <string>

#include "commands/schedule/schedule_records.h"
#include "platform/context.h"
#include "platform/http.h"
#include "platform/result.h"

namespace vantrel::commands::schedule {

class RunnerScheduleGetter {
 public:
  virtual ~RunnerScheduleGetter() = default;
  virtual Result<RunnerSchedule> Get(const Context& ctx, const std::string& origin, const std::string& token,
                                     const std::string& runnerId) = 0;
};

class RunnerScheduleSetter {
 public:
  virtual ~RunnerScheduleSetter() = default;
  virtual Result<RunnerSchedule> Set(const Context& ctx, const std::string& origin, const std::string& token,
                                     const std::string& runnerId, const RunnerScheduleSetRequest& request) = 0;
};

class RunnerScheduleEnabler {
 public:
  virtual ~RunnerScheduleEnabler() = default;
  virtual Result<RunnerSchedule> Enable(const Context& ctx, const std::string& origin, const std::string& token,
                                        const std::string& runnerId) = 0;
};

class RunnerScheduleDisabler {
 public:
  virtual ~RunnerScheduleDisabler() = default;
  virtual Result<RunnerSchedule> Disable(const Context& ctx, const std::string& origin, const std::string& token,
                                         const std::string& runnerId) = 0;
};

class RunnerScheduleDeleter {
 public:
  virtual ~RunnerScheduleDeleter() = default;
  virtual Status Delete(const Context& ctx, const std::string& origin, const std::string& token,
                        const std::string& runnerId) = 0;
};

// GET, PUT, POST .../enable and .../disable (no body) and DELETE of /rest/runner/{id}/schedule;
// one attempt, 64 KiB, any 2xx (the delete exactly 204, its answer unread); an id that
// validRunnerID refuses is never sent. The read fails with the runner read errors, the changes
// with the runner mutation errors; an answer that breaks the schedule rules is exit 13.
class HTTPScheduleService final : public RunnerScheduleGetter,
                                  public RunnerScheduleSetter,
                                  public RunnerScheduleEnabler,
                                  public RunnerScheduleDisabler,
                                  public RunnerScheduleDeleter {
 public:
  explicit HTTPScheduleService(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}

  Result<RunnerSchedule> Get(const Context& ctx, const std::string& origin, const std::string& token,
                             const std::string& runnerId) override;
  Result<RunnerSchedule> Set(const Context& ctx, const std::string& origin, const std::string& token,
                             const std::string& runnerId, const RunnerScheduleSetRequest& request) override;
  Result<RunnerSchedule> Enable(const Context& ctx, const std::string& origin, const std::string& token,
                                const std::string& runnerId) override;
  Result<RunnerSchedule> Disable(const Context& ctx, const std::string& origin, const std::string& token,
                                 const std::string& runnerId) override;
  Status Delete(const Context& ctx, const std::string& origin, const std::string& token,
                const std::string& runnerId) override;

 private:
  std::optional<platform::HttpClient> http_;
};

// Never fails.
Result<std::shared_ptr<HTTPScheduleService>> NewHTTPScheduleService(
    std::optional<platform::HttpClient> http = std::nullopt);

}  // namespace vantrel::commands::schedule
