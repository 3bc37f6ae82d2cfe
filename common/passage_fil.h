#pragma once
// Hand-offs between threads that ThreadSanitizer cannot see, told to it. Qt is not built with
// the sanitizer and waits on futexes of its own (QMutex, QWaitCondition), so an order that Qt
// guarantees, such as "this thread has ended" inside QThread's destructor, is invisible to it.
// Outside the sanitizer build (STATION_TSAN, which compiles with -fsanitize=thread) every
// function here does nothing.

#include <QObject>
#include <QThread>
#include <QThreadStorage>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define PASSAGE_FIL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PASSAGE_FIL_TSAN 1
#endif
#endif

#ifdef PASSAGE_FIL_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

// Any hand-off through Qt: the thread that hands over calls annoncerPassage(cle) once everything
// it hands over is written, the thread that receives calls constaterPassage(cle) before it reads
// any of it; cle is any address both know (the object handed over, say).
inline void annoncerPassage(const void* cle)
{
#ifdef PASSAGE_FIL_TSAN
    __tsan_release(const_cast<void*>(cle));
#else
    (void)cle;
#endif
}

inline void constaterPassage(const void* cle)
{
#ifdef PASSAGE_FIL_TSAN
    __tsan_acquire(const_cast<void*>(cle));
#else
    (void)cle;
#endif
}

// A signal emitted towards an object of another thread: Qt copies its arguments on the emitting
// thread (its meta-type copy, instantiated in our code) and the receiving thread reads and frees
// them once Qt's event queue hands them over, under Qt's own lock. Emitted through here, that
// copy has this function on its stack, which scripts/tsan.supp names: only the hand-offs emitted
// this way are taken for Qt's, a queued copy of any other signal's argument is reported. Never
// inlined, so that its frame is there.
template <typename Objet, typename... Parametres, typename... Arguments>
[[gnu::noinline]] void emettreVersUnAutreFil(Objet* objet, void (Objet::*signal)(Parametres...),
                                             Arguments&&... arguments)
{
    (objet->*signal)(std::forward<Arguments>(arguments)...);
}

// For a thread that ends and is then deleted (deleteLater on its finished()): whoever deletes it
// has seen everything the thread did, up to the objects it deleted on its way out. QThread's
// destructor waits for the end of the thread's finishing work, a wait the sanitizer cannot see;
// the thread's storage is freed last in that work, after its deferred deletes. Call before start();
// an owner that waits for the thread instead (QThread::wait) calls constaterFinDeFil after.
inline void annoncerFinDeFil(QThread* thread)
{
#ifdef PASSAGE_FIL_TSAN
    struct Marque {
        QThread* fil;
        ~Marque() { annoncerPassage(fil); }
    };
    static QThreadStorage<Marque*> marques;
    // Both direct: started() runs on the new thread, destroyed() on the deleting one, once
    // QThread's destructor has waited.
    QObject::connect(thread, &QThread::started, [thread] { marques.setLocalData(new Marque{thread}); });
    QObject::connect(thread, &QObject::destroyed, [thread] { constaterPassage(thread); });
#else
    (void)thread;
#endif
}

// After QThread::wait() has returned true for a thread given to annoncerFinDeFil: the caller has
// seen everything the thread did.
inline void constaterFinDeFil(QThread* thread)
{
    constaterPassage(thread);
}
