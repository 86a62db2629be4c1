/*
 * Each pattern is built once, in a function-local static: the first call compiles it and every
 * later call returns the same object. compilePatterns calls all five so that this happens up
 * front.
 */
#include "core/records/patterns.h"

namespace kt {

const Regex& idPattern() {
    static const Regex pattern = mustCompile("^[a-f0-9]{24}$");
    return pattern;
}

const Regex& shaPattern() {
    static const Regex pattern = mustCompile("^[a-f0-9]{64}$");
    return pattern;
}

const Regex& folderPattern() {
    static const Regex pattern = mustCompile("^[a-zA-Z0-9][a-zA-Z0-9_-]{0,99}$");
    return pattern;
}

const Regex& reservedNamePattern() {
    // The superscript digits sit in the set beside 1 to 9, so "COM¹" counts as reserved just like
    // "COM1".
    static const Regex pattern = mustCompile(R"((?i)^(CON|PRN|AUX|NUL|COM[1-9¹²³]|LPT[1-9¹²³]|CONIN\$|CONOUT\$)(\.|$))");
    return pattern;
}

const Regex& docFilePattern() {
    static const Regex pattern =
        mustCompile(R"((?i)^(README|INSTALLATION|LICENSE|COPYING|CHANGELOG)([-_][a-zA-Z0-9_-]+)?\.(txt|md)$)");
    return pattern;
}

void compilePatterns() {
    (void)idPattern();
    (void)shaPattern();
    (void)folderPattern();
    (void)reservedNamePattern();
    (void)docFilePattern();
}

}  // namespace kt
