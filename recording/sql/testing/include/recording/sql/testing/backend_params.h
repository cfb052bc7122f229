// The two backends as a test parameter: INSTANTIATE_TEST_SUITE_P(Backends, Fixture,
// testing::AllBackends(), testing::BackendParamName()).
#pragma once

#include <gtest/gtest.h>

#include "recording/sql/testing/localdb_backend.h"

namespace vardex::testing {

inline auto AllBackends() { return ::testing::Values(TSQLBackend::InProcess, TSQLBackend::Odbc); }

struct BackendParamName {
  std::string operator()(const ::testing::TestParamInfo<TSQLBackend>& info) const {
    return BackendName(info.param);
  }
};

}  // namespace vardex::testing
