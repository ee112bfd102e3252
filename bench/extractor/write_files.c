/* The writing half of the extraction limit: loads every file of one folder into memory, then writes
 * them as new files into another folder and prints the seconds the writing took, opens and closes
 * included. Usage: write_files <from folder> <to folder> */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* Gathers the name, bytes and size of each regular file in a growing array, then replays that
   array through openat, write and close between two monotonic clock readings. Loading everything
   first keeps reads of the source folder out of the measured time. Names stay relative to the two
   folder descriptors, so no path is ever built. A file that fails to load or write ends the run
   without a time. */
struct File
{
    char *name;
    char *data;
    size_t size;
};

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: write_files <from folder> <to folder>\n");
        return 2;
    }
    DIR *from = opendir(argv[1]);
    const int to = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!from || to < 0) {
        perror("open");
        return 1;
    }
    struct File *files = NULL;
    size_t count = 0, capacity = 0;
    const struct dirent *entry;
    while ((entry = readdir(from))) {
        struct stat info;
        /* Symbolic links are not followed, so they are skipped like folders, "." and "..". */
        if (fstatat(dirfd(from), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (count == capacity) {
            capacity = capacity ? 2 * capacity : 1024;
            files = realloc(files, capacity * sizeof *files);
        }
        struct File *file = &files[count++];
        file->name = strdup(entry->d_name);
        file->size = (size_t)info.st_size;
        /* The extra byte keeps an empty file from asking for zero bytes, where malloc may return
           null and look like a failure. */
        file->data = malloc(file->size + 1);
        const int fd = openat(dirfd(from), entry->d_name, O_RDONLY | O_CLOEXEC);
        if (!file->data || fd < 0 || read(fd, file->data, file->size) != (ssize_t)file->size) {
            perror(entry->d_name);
            return 1;
        }
        close(fd);
    }

    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (size_t i = 0; i < count; ++i) {
        /* O_EXCL makes a name already in the target folder end the run, so only the creation of
           new files is timed. */
        const int fd = openat(to, files[i].name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        size_t done = 0;
        while (fd >= 0 && done < files[i].size) {
            const ssize_t n = write(fd, files[i].data + done, files[i].size - done);
            if (n <= 0)
                break;
            done += (size_t)n;
        }
        /* An empty file skips the loop with done equal to its size 0 and is still closed here. */
        if (fd < 0 || done != files[i].size || close(fd) != 0) {
            perror(files[i].name);
            return 1;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    /* The nanosecond difference may be negative: from 1.9 s to 3.1 s gives 2 - 0.8 = 1.2. */
    printf("%.6f\n", (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9);
    return 0;
}
