#include "report/WriterThread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace report {

namespace {

class ThreadedWriter : public PageWriter {
public:
    explicit ThreadedWriter(std::unique_ptr<PageWriter> writer) : writer_(std::move(writer))
    {
        thread_ = std::thread([this] { run(); });
    }

    ~ThreadedWriter() override
    {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    bool addPage(const PreparedPage &page) override
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queue_.size() < QueueLength || stoppedWriting(); });
        raiseWhatTheWriterRaised();
        if (gaveUp_ || done_)
            return false;
        queue_.push_back(page); // shares the page's objects: a page is implicitly shared
        lock.unlock();
        changed_.notify_all();
        return true;
    }

    ExportResult finish() override
    {
        std::unique_lock lock(mutex_);
        lastPageGiven_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return result_.has_value() || error_ || done_; });
        raiseWhatTheWriterRaised();
        if (!result_) // what the writer raised was raised before
            return ExportResult::failure(QStringLiteral("The file was not completed."));
        return *result_;
    }

private:
    static constexpr size_t QueueLength = 4;

    bool stoppedWriting() const { return gaveUp_ || error_ || result_.has_value() || done_; }

    void raiseWhatTheWriterRaised()
    {
        if (error_) {
            std::exception_ptr error = error_;
            error_ = nullptr;
            gaveUp_ = true;
            std::rethrow_exception(error);
        }
    }

    // The writer's thread: pages in order, then finish(); the writer is dropped here as well,
    // where it was used.
    void run()
    {
        try {
            for (;;) {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return !queue_.empty() || lastPageGiven_ || abandoned_; });
                if (abandoned_)
                    break;
                if (queue_.empty()) {
                    lock.unlock();
                    ExportResult r = writer_->finish();
                    lock.lock();
                    result_ = std::move(r);
                    break;
                }
                const PreparedPage page = std::move(queue_.front());
                queue_.pop_front();
                lock.unlock();
                changed_.notify_all();
                if (!writer_->addPage(page)) {
                    ExportResult r = writer_->finish(); // the reason
                    lock.lock();
                    gaveUp_ = true;
                    result_ = std::move(r);
                    break;
                }
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
        }
        writer_.reset(); // an unfinished file goes with it
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
    }

    std::unique_ptr<PageWriter> writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PreparedPage> queue_;
    bool lastPageGiven_ = false;
    bool abandoned_ = false;
    bool done_ = false;   // the thread has ended
    bool gaveUp_ = false; // the writer could not take a page: finish() gives its reason
    std::exception_ptr error_;
    std::optional<ExportResult> result_;
    std::thread thread_; // last: started once everything above is made
};

} // namespace

std::unique_ptr<PageWriter> inWriterThread(std::unique_ptr<PageWriter> writer)
{
    return std::make_unique<ThreadedWriter>(std::move(writer));
}

} // namespace report
