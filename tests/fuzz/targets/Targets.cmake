# Every fuzz target, with the libraries its parser lives in.
ravik_fuzz_target(UserDefaultsFuzz.cpp LIBS ravik_platform)
ravik_fuzz_target(RecordsJsonFuzz.cpp LIBS ravik_capture)
ravik_fuzz_target(ServiceAnswersFuzz.cpp LIBS ravik_shell)
ravik_fuzz_target(UrlHandoffFuzz.cpp LIBS ravik_shell)
ravik_fuzz_target(HardwareIdentityFuzz.cpp LIBS ravik_capture)
ravik_fuzz_target(FileLogFuzz.cpp LIBS ravik_app)
ravik_fuzz_target(CubeLookFuzz.cpp LIBS ravik_capture)
ravik_fuzz_target(MovieOpenFuzz.cpp LIBS ravik_platform)
