/*
 * Looks up an account's service quota in a cache and, on a miss, asks Service Quotas for the
 * applied value, then for the AWS default when none was applied. The mutex guards only the cache
 * and is released during the requests, so a slow answer doesn't hold up other lookups.
 */
#include <cmath>

#include "real_aws/answer_fields.h"
#include "real_aws/real_aws.h"
#include "stdlib_aws/std_service_quotas.h"

namespace varnmoor {

namespace {

constexpr const char* NO_APPLIED_VALUE = "NoSuchResourceException";

}  // namespace

std::optional<double> RealAWS::service_quota(const std::string& service_code, const std::string& quota_code) {
  const std::string key = service_code + "/" + quota_code;
  {
    MutexLock lock(quotas_mutex_);
    if (const auto found = quotas_.find(key); found != quotas_.end()) return found->second;
  }
  check_stop();
  const auto quotas = std::static_pointer_cast<StdServiceQuotas>(client("service-quotas"));
  const Json args = {{"ServiceCode", service_code}, {"QuotaCode", quota_code}};
  Json answer;
  try {
    answer = quotas->get_service_quota(args);
  } catch (const AWSError& failure) {
    // An account that never asked for an increase has no applied value: the
    // default is what it gets.
    if (failure.code() != NO_APPLIED_VALUE) throw AWSError(std::string("GetServiceQuota failed: ") + failure.what(), err_code(failure));
    answer = wrapped("GetAWSDefaultServiceQuota failed: ", [&] { return quotas->get_aws_default_service_quota(args); });
  }
  const Json& value = answer::field(answer::field(answer, "Quota"), "Value");
  // The type test comes first, so the value is read only as a number; a quota of zero passes.
  if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < 0) {
    throw AWSError("Service Quotas answered no usable value for " + key + ": " + answer::quoted(value.dump()),
                   "UnexpectedResponse");
  }
  MutexLock lock(quotas_mutex_);
  // Two threads may miss the same key and both ask; emplace keeps the value stored first, and both
  // return it.
  return quotas_.emplace(key, value.get<double>()).first->second;
}

}  // namespace varnmoor
