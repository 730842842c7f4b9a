#pragma once

#include <string>
#include <vector>

// The thumbnailer host's work, apart from main so tests can check its parts.
class thumbnailerHost {
public:
    enum exitCode { written = 0, nothingMade = 1, usage = 2, timeLimit = 3 };

    struct options {
        bool preview = false;
        int size = 256; // longest side of the thumbnail, 1…1024
        double timeoutSeconds = 30.0; // 60 for a preview
        std::string input; // a local path
        std::string output; // the PNG for a thumbnail, the folder for a preview
    };

    // Reads the arguments (argv[0] excluded); false with a message in error on a usage fault.
    static bool parseArguments(const std::vector<std::string>& arguments, options& out, std::string& error);
    // The local path of INPUT: a path as it is, a file:// URI percent-decoded; false for other schemes or a
    // malformed URI.
    static bool localPathOf(const std::string& input, std::string& path);
    // The file:// URI of an absolute path, percent-encoded.
    static std::string fileUriOf(const std::string& absolutePath);
    // The thumbnail's pixel size for a canvas of width × height points: scaled by min(1, size ÷ longer side).
    static void fitCanvas(double width, double height, int size, int& pixelWidth, int& pixelHeight, double& scale);

    static int run(int argc, char** argv);
};
