// Owns the precompiled header every test executable shares; the executable itself runs no test.
