// The reference analyses of the Korean benchmark: Lucene's Korean tokenizer
// (liblucene8-java), which cuts text with the same dictionary that ko.lang
// and ko.seg are built from (mecab-ko-dic 2.0.3) and its connection costs.
// Reads UTF-8 lines from standard input and writes, for each line, one line
// of its tokens separated by one space, each "surface/TAG/FIRST", where TAG
// is the token's left part of speech and FIRST the surface of its first
// morpheme (the token itself for a plain morpheme).
//
// usage: java -cp <nori jar>:<core jar>:<classes> KoreanReference < text
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.PrintWriter;
import java.io.StringReader;
import java.nio.charset.StandardCharsets;
import org.apache.lucene.analysis.ko.KoreanTokenizer;
import org.apache.lucene.analysis.ko.POS;
import org.apache.lucene.analysis.ko.dict.Dictionary;
import org.apache.lucene.analysis.ko.tokenattributes.PartOfSpeechAttribute;
import org.apache.lucene.analysis.tokenattributes.CharTermAttribute;

public final class KoreanReference {
  public static void main(String[] args) throws IOException {
    BufferedReader in =
        new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
    PrintWriter out =
        new PrintWriter(new OutputStreamWriter(System.out, StandardCharsets.UTF_8), false);
    KoreanTokenizer t =
        new KoreanTokenizer(
            KoreanTokenizer.DEFAULT_TOKEN_ATTRIBUTE_FACTORY,
            null,
            KoreanTokenizer.DecompoundMode.NONE,
            false,
            true);
    CharTermAttribute term = t.addAttribute(CharTermAttribute.class);
    PartOfSpeechAttribute pos = t.addAttribute(PartOfSpeechAttribute.class);
    for (String line; (line = in.readLine()) != null; ) {
      t.setReader(new StringReader(line));
      t.reset();
      StringBuilder b = new StringBuilder();
      while (t.incrementToken()) {
        if (b.length() > 0) b.append(' ');
        String surface = term.toString();
        Dictionary.Morpheme[] parts = pos.getMorphemes();
        String first = parts != null && parts.length > 0 ? parts[0].surfaceForm : surface;
        POS.Tag left = pos.getLeftPOS();
        b.append(surface).append('/').append(left == null ? "UNKNOWN" : left.name()).append('/')
            .append(first);
      }
      t.end();
      t.close();
      out.println(b);
    }
    out.flush();
  }
}
