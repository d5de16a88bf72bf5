#include "scene_read/policy_io.h"

#include <cstring>

#include <assimp/IOStream.hpp>
#include <assimp/MemoryIOWrapper.h>

#include "files/paths.h"

namespace qelt_scene {

namespace {

class PolicyIO : public Assimp::IOSystem {
public:
    PolicyIO(const std::string& input, qelt_mesh::FileReads& reads, std::vector<std::string>& notes)
        : input_(input), folder_(qelt_mesh::directory_of(input)), reads_(reads), notes_(notes) {}

    bool Exists(const char* file) const override {
        if (file == input_)
            return true;
        return qelt_mesh::check_path_reason(*reads_.policy, relative(file)) == nullptr;
    }

    char getOsSeparator() const override { return '/'; }

    Assimp::IOStream* Open(const char* file, const char* mode) override {
        if (!mode || std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+'))
            return nullptr;
        std::string bytes, fault;
        if (file == input_) {
            fault = qelt_mesh::read_input(input_, qelt_mesh::kDefaultMaxInputBytes, bytes);
        } else {
            // assimp tries companions that may well not be there (material
            // scripts, animation lists): a file it cannot have is only
            // worth a note when it is there but refused.
            qelt_mesh::FileReads one = reads_;
            one.fault.clear();
            fault = qelt_mesh::read_path(one, "file", relative(file), bytes);
            reads_.bytes_read = one.bytes_read;
            if (!fault.empty() && one.reason != qelt_mesh::kReasonNotFound)
                notes_.push_back(fault);
        }
        if (!fault.empty())
            return nullptr;
        auto* copy = new uint8_t[bytes.size() + 1];
        std::memcpy(copy, bytes.data(), bytes.size());
        return new Assimp::MemoryIOStream(copy, bytes.size(), /*own=*/true);
    }

    void Close(Assimp::IOStream* file) override { delete file; }

private:
    // assimp names a file beside the input as the input's folder plus the
    // name in the file; the policy takes it relative to that folder.
    std::string relative(const char* file) const {
        std::string name = file;
        std::string prefix = folder_.empty() || folder_ == "." ? "" : folder_ + "/";
        if (!prefix.empty() && name.compare(0, prefix.size(), prefix) == 0)
            return name.substr(prefix.size());
        return name;
    }

    std::string input_;
    std::string folder_;
    qelt_mesh::FileReads& reads_;
    std::vector<std::string>& notes_;
};

}  // namespace

Assimp::IOSystem* make_policy_io(const std::string& input, qelt_mesh::FileReads& reads,
                                 std::vector<std::string>& notes) {
    return new PolicyIO(input, reads, notes);
}

}  // namespace qelt_scene
