// Writes the entries of the Korean morpheme dictionary that the Korean
// analyzer jar of Lucene carries (mecab-ko-dic 2.0.3 in Lucene's own binary
// form) as plain UTF-8 lines, through Lucene's public dictionary API:
//
//   surface TAB left id TAB right id TAB cost TAB type TAB left tag TAB
//   right tag TAB decomposition
//
// type is M (morpheme), C (compound), I (inflected) or P (pre-analysed);
// the decomposition is "*" for a morpheme, else its parts "text/TAG" joined
// by "+". Entries come in the order of the dictionary's word automaton
// (sorted surfaces), so the dump is the same on every run.
//
// usage: java -cp <nori jar>:<core jar>:<classes> KoreanDictionaryDump OUT
import java.io.BufferedOutputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import org.apache.lucene.analysis.ko.POS;
import org.apache.lucene.analysis.ko.dict.BinaryDictionary;
import org.apache.lucene.analysis.ko.dict.Dictionary;
import org.apache.lucene.analysis.ko.dict.TokenInfoDictionary;
import org.apache.lucene.store.InputStreamDataInput;
import org.apache.lucene.util.IntsRef;
import org.apache.lucene.util.fst.FST;
import org.apache.lucene.util.fst.IntsRefFSTEnum;
import org.apache.lucene.util.fst.PositiveIntOutputs;

public final class KoreanDictionaryDump {
  public static void main(String[] args) throws IOException {
    if (args.length != 1) {
      System.err.println("usage: KoreanDictionaryDump OUT");
      System.exit(2);
    }
    TokenInfoDictionary dict = TokenInfoDictionary.getInstance();
    FST<Long> fst;
    try (InputStream in =
        BinaryDictionary.getClassResource(
            TokenInfoDictionary.class,
            TokenInfoDictionary.FST_FILENAME_SUFFIX)) {
      InputStreamDataInput data = new InputStreamDataInput(in);
      fst = new FST<Long>(data, data, PositiveIntOutputs.getSingleton());
    }
    IntsRefFSTEnum<Long> walk = new IntsRefFSTEnum<>(fst);
    IntsRef ids = new IntsRef();
    long entries = 0;
    try (Writer out =
        new OutputStreamWriter(
            new BufferedOutputStream(new FileOutputStream(args[0])), StandardCharsets.UTF_8)) {
      IntsRefFSTEnum.InputOutput<Long> io;
      StringBuilder line = new StringBuilder();
      while ((io = walk.next()) != null) {
        char[] surface = new char[io.input.length];
        for (int i = 0; i < io.input.length; ++i)
          surface[i] = (char) io.input.ints[io.input.offset + i];
        dict.lookupWordIds(io.output.intValue(), ids);
        for (int k = 0; k < ids.length; ++k) {
          int id = ids.ints[ids.offset + k];
          POS.Type type = dict.getPOSType(id);
          line.setLength(0);
          line.append(surface).append('\t').append(dict.getLeftId(id)).append('\t');
          line.append(dict.getRightId(id)).append('\t').append(dict.getWordCost(id)).append('\t');
          line.append(type.name().charAt(0)).append('\t');
          line.append(dict.getLeftPOS(id).name()).append('\t');
          line.append(dict.getRightPOS(id).name()).append('\t');
          Dictionary.Morpheme[] parts = dict.getMorphemes(id, surface, 0, surface.length);
          if (parts == null) {
            line.append('*');
          } else {
            for (int p = 0; p < parts.length; ++p) {
              if (p > 0) line.append('+');
              line.append(parts[p].surfaceForm).append('/').append(parts[p].posTag.name());
            }
          }
          line.append('\n');
          out.write(line.toString());
          ++entries;
        }
      }
    }
    System.out.println("KoreanDictionaryDump: " + entries + " entries");
  }
}
