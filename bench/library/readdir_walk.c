/* The limit for the channel scan: a plain readdir walk that only counts the names ending in "txt",
 * "TXT" or "Txt", making no path and no display name. Usage: readdir_walk <folder> */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static long long walk(int fd)
{
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return 0;
    }
    long long found = 0;
    const struct dirent *entry;
    while ((entry = readdir(dir))) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (entry->d_type == DT_DIR) {
            const int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (child >= 0)
                found += walk(child);
            continue;
        }
        const size_t length = strlen(name);
        if (length >= 3 && (!memcmp(name + length - 3, "txt", 3) || !memcmp(name + length - 3, "TXT", 3) ||
                            !memcmp(name + length - 3, "Txt", 3)))
            ++found;
    }
    closedir(dir);
    return found;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: readdir_walk <folder>\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    printf("%lld\n", walk(fd));
    return 0;
}
