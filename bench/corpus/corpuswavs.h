#pragma once

#include <QString>

#include <functional>
#include <vector>

// The hostile WAV corpus: files no recorder should write but some do, and files no recorder writes at
// all, each with a purpose. The same bytes on every run of the same libsndfile: every sound is a
// function of its frame, its channel and a seed, and no writer is asked to stamp the date.
struct CorpusWav {
    QString name;     // file name, numbered so that a listing keeps the table's order
    QString purpose;  // one line
    std::function<bool(const QString& path)> write;
};

const std::vector<CorpusWav>& corpusWavs();
